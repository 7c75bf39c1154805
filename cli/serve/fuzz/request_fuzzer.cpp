// Any bytes as the parts of a request that the page's server judges itself:
// the request rules (Host, Origin, Sec-Fetch-Site, token, cookie), an
// upload's name and what it is kept as, a JSON body's member and a batch's
// request, and the worker's progress lines. Each
// gives an answer of its kind, never a crash, and no refusal lets a request
// through that the rules keep out.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/serve/batch.h"
#include "cli/serve/child_output.h"
#include "cli/serve/request_guard.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr int kPort = 8123;

// The input's parts, split at NUL bytes (missing parts are empty).
std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < count) parts.emplace_back();
    else parts.back().push_back(static_cast<char>(data[i]));
  }
  parts.resize(std::max(parts.size(), count));
  return parts;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool OneLine(const std::string& s) { return !s.empty() && s.find('\n') == std::string::npos; }

void Guard(const std::string& method, const std::string& host, const std::string& origin, const std::string& site,
           const std::string& token) {
  static const serve::RequestGuard guard(std::string(kToken), kPort, {"192.168.1.5", "::1", "0.0.0.0"});
  const auto refusal = guard.Check(method, host, origin, site, token);
  if (refusal) {
    Check(refusal->status == 401 || refusal->status == 403);
    Check(OneLine(refusal->message));
    return;
  }
  // Through: the right token, a Host naming this server and its port.
  Check(token == kToken);
  const std::string h = Lower(host);
  Check(h.size() > 5 && h.ends_with(":" + std::to_string(kPort)));
  const bool change = method != "GET" && method != "HEAD" && method != "OPTIONS";
  if (change) {
    const std::string o = Lower(origin);
    Check(origin.empty() || (o.starts_with("http://") && o.ends_with(":" + std::to_string(kPort))));
    Check(site.empty() || site == "same-origin" || site == "none");
  }
}

void Names(const std::string& name) {
  std::string why;
  const auto title = serve::TitleFromFileName(name, &why);
  if (!title) {
    Check(OneLine(why));
  } else {
    Check(!title->empty() && *title != "." && *title != "..");
    Check(name.starts_with(*title));
    Check(title->find_first_of("/\\") == std::string::npos);
    for (unsigned char c : *title) Check(c >= 0x20 && c != 0x7F);
  }
  const std::string ext = serve::SafeExtension(name);
  Check(ext.size() <= 8);
  for (unsigned char c : ext) Check(std::isdigit(c) || std::islower(c));
  if (!ext.empty()) Check(Lower(name).ends_with("." + ext));
  // What a batch's upload is kept as: one plain file name.
  const std::string stored = serve::StoredFileName(name);
  Check(!stored.empty() && stored.size() <= 140 && stored != "." && stored != "..");
  Check(stored.find_first_of("<>:\"/\\|?*") == std::string::npos);
  Check(stored.back() != '.' && stored.back() != ' ');
  for (unsigned char c : stored) Check(c >= 0x20 && c != 0x7F);
}

void Cookie(const std::string& header, const std::string& name) {
  const std::string value = serve::CookieValue(header, name);
  Check(value.find(';') == std::string::npos);
  if (!value.empty()) Check(header.find(name + "=" + value) != std::string::npos);
}

void Body(const std::string& body, const std::string& key) {
  std::string why;
  const auto value = serve::JsonField(body, key.c_str(), &why);
  if (value) Check(why.empty());
  if (!why.empty()) Check(!value && OneLine(why));
  const auto batch = serve::ParseBatchRequest(body, &why);
  if (!batch) {
    Check(OneLine(why));
    return;
  }
  Check(!batch->uploads.empty() && batch->uploads.size() <= 64);
  Check(batch->firstFree != (batch->firstSlot != 0));
  Check(batch->firstSlot + batch->uploads.size() - 1 <= 64 || batch->firstFree);
  Check(batch->codec == "orla" || batch->codec == "quarn" || batch->codec == "brisk");
  Check(!batch->rate || (*batch->rate >= 1 && *batch->rate <= 1000));
}

void Progress(const std::string& lines) {
  serve::PutProgress put;
  serve::BatchProgress batch(3);
  int last = 0, lastBatch = 0;
  std::size_t pos = 0;
  while (pos <= lines.size()) {
    auto end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    if (const auto step = serve::ParseProgressLine(lines.substr(pos, end - pos))) {
      Check(step->percent >= 0 && step->percent <= 100);
      Check(step->label.find('\t') == std::string::npos);
      const auto shown = put.Line(step->label, step->percent);
      // The page's bar never goes back.
      Check(shown.percent >= last && shown.percent <= 100 && !shown.step.empty());
      last = shown.percent;
      const auto bar = batch.Line(step->label, step->percent);
      Check(bar.percent >= lastBatch && bar.percent <= 100 && !bar.step.empty());
      lastBatch = bar.percent;
    }
    pos = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto p = Parts(data, size, 9);
  Guard(p[0], p[1], p[2], p[3], p[4]);
  Cookie(p[5], p[6].empty() ? "taledeck_token_8123" : p[6]);
  Names(p[6]);
  Body(p[7], p[6].empty() ? "title" : p[6]);
  Progress(p[8]);
  return 0;
}
