/*
 * Decides from a request's method, headers and token whether the server answers it, and parses
 * cookies and uploaded file names. Check() tests the Host, then for changes the sending page, then
 * the token, and the first failed test gives the refusal. The guard's fields are set in the
 * constructor and only read afterwards, so several threads can call Check() at once.
 */
#include "cli/serve/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace serve {

namespace {

// Goes through unsigned char because tolower is undefined for negative values.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Written as exceptions, so an unfamiliar method counts as a change and gets the stricter tests.
bool IsChange(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

}  // namespace

RequestGuard::RequestGuard(std::string token, int port, std::vector<std::string> names)
    : token_(std::move(token)), port_(port) {
  names_ = {"127.0.0.1", "localhost", "[::1]"};
  for (auto& n : names) {
    // An IPv6 address is named in brackets in a Host header.
    const std::string name = n.find(':') != std::string::npos && n.front() != '[' ? "[" + n + "]" : n;
    // The wildcard addresses mean "every interface" and are not names to visit, so they are left
    // out; "::1" is stored as "[::1]".
    if (name != "0.0.0.0" && name != "[::]") names_.push_back(Lower(name));
  }
}

// Browsers share cookies between the ports of a host, so the port in the name keeps two running
// servers apart.
std::string RequestGuard::CookieName() const { return "taledeck_token_" + std::to_string(port_); }

bool RequestGuard::KnownHost(std::string_view hostAndPort) const {
  const std::string h = Lower(hostAndPort);
  const auto colon = h.rfind(':');
  // A colon followed by "]" belongs to an IPv6 address: "[::1]" has no port and counts as 80,
  // while "[::1]:8080" splits into "[::1]" and "8080".
  const bool hasPort = colon != std::string::npos && h.find(']', colon) == std::string::npos;
  const std::string name = hasPort ? h.substr(0, colon) : h;
  const std::string port = hasPort ? h.substr(colon + 1) : "80";
  if (port != std::to_string(port_)) return false;
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<Refusal> RequestGuard::Check(std::string_view method, std::string_view host, std::string_view origin,
                                           std::string_view fetchSite, std::string_view token) const {
  if (host.empty() || !KnownHost(host))
    return Refusal{403, "this server answers only to its own address (the Host header names another)"};
  if (IsChange(method)) {
    // An Origin of "null" lacks this scheme and is refused too.
    constexpr std::string_view kScheme = "http://";
    // A browser names the page that sent a change; scripts send none.
    if (!origin.empty() &&
        (Lower(origin).rfind(kScheme, 0) != 0 || !KnownHost(origin.substr(kScheme.size()))))
      return Refusal{403, "changes are taken only from the server's own page (foreign Origin)"};
    // "none" is what a browser sends when the user started the request, and an absent header
    // passes.
    if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none")
      return Refusal{403, "changes are taken only from the server's own page (cross-site request)"};
  }
  if (token.empty()) return Refusal{401, "the session token is missing: open the address that 'taledeck serve' printed"};
  if (!SameSecret(token, token_)) return Refusal{401, "the session token is wrong"};
  return std::nullopt;
}

std::string NewSessionToken() {
  std::random_device rd;
  std::string out;
  char hex[9];
  // Four 32-bit values at eight digits each; the zero padding keeps the length fixed at 32.
  for (int i = 0; i < 4; ++i) {
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
    out += hex;
  }
  return out;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // A length difference is recorded first, so a mere prefix of the secret does not match. The loop
  // then runs over all of a without an early exit.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0);
  return diff == 0;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The "=" must follow the name at once, so a cookie for port 80 is not found in one for port
    // 8080.
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

std::optional<std::string> TitleFromFileName(std::string_view name, std::string* why) {
  if (name.empty()) {
    *why = "the file has no name";
    return std::nullopt;
  }
  // Both separators are refused, whatever the platform.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    *why = "the file name must not hold a path";
    return std::nullopt;
  }
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) {
      *why = "the file name holds control characters";
      return std::nullopt;
    }
  const auto dot = name.rfind('.');
  // Only the last extension goes: "a.b.mp3" gives "a.b". A leading dot starts no extension, so
  // ".mp3" stays whole.
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  if (stem == "." || stem == ".." || stem.empty()) {
    *why = "the file name does not name a story";
    return std::nullopt;
  }
  return std::string(stem);
}

std::string SafeExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  // "Song.WAV" gives "wav"; an extension over eight characters is dropped, not cut.
  if (ext.empty() || ext.size() > 8) return {};
  for (unsigned char c : ext)
    if (!std::isalnum(c)) return {};
  return Lower(ext);
}

}  // namespace serve
