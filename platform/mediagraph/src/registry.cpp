/*
 * Maps class ids to module paths in a text file that holds one class per line. Registering and
 * unregistering both read the whole file into a list, change the list in memory and write it back
 * through a staged file, while a lookup only reads. No list is kept between calls, and the path is
 * worked out from the environment each time, so a change to either shows at the next call.
 */
#include "platform/mediagraph/registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"

namespace mg {
namespace {

struct Entry {
  std::string clsid;
  std::string path;
};

std::vector<Entry> ReadEntries(const std::string& file) {
  std::vector<Entry> out;
  auto bytes = plat::ReadWholeFile(file);
  if (!bytes) return out;
  std::string text(bytes->begin(), bytes->end());
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The braced id fills indexes 0 to 37, the blank sits at 38 and the path starts at 39, so a
    // line under 40 characters has no path. Skipped lines are lost at the next rewrite.
    if (line.size() < 40 || line[38] != ' ') continue;
    auto g = GuidFromString(line.substr(0, 38));
    if (!g) continue;
    // Formatting the parsed id again gives it the spelling of the callers' keys, which are
    // compared as plain strings.
    out.push_back({GuidToString(*g), line.substr(39)});
  }
  return out;
}

bool MakeFolders(const std::string& folder) {
  std::string part;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    part.push_back(folder[i]);
    // For "/a/b" this makes "/a/" and then "/a/b"; the slash at index 0 is the root and is passed
    // over.
    if ((folder[i] == '/' && i > 0) || i + 1 == folder.size()) {
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

HRESULT WriteEntries(const std::string& file, const std::vector<Entry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.clsid + " " + e.path + "\n";
  std::string folder(plat::DirName(file));
  if (!folder.empty() && !MakeFolders(folder)) return HresultFromErrno(errno);
  plat::TempFile staged = plat::TempFile::Beside(file);
  if (!plat::WriteWholeFile(staged.path(), text.data(), text.size()) || !staged.Commit()) return SELFREG_E_CLASS;
  return S_OK;
}

}  // namespace

std::string RegistrationFilePath() {
  // A variable set to an empty value counts as unset. This one names the file itself, the later
  // ones only a base folder.
  if (auto v = plat::GetEnv("TD_MEDIAGRAPH_REGISTRY"); v && !v->empty()) return *v;
  if (auto v = plat::GetEnv("XDG_CONFIG_HOME"); v && !v->empty()) return *v + "/taledeck/mediagraph-classes";
  auto home = plat::GetEnv("HOME");
  return (home && !home->empty() ? *home : std::string(".")) + "/.config/taledeck/mediagraph-classes";
}

HRESULT RegisterClassModule(REFCLSID clsid, const std::string& modulePath) {
  // A newline in the path would split the entry into two lines when it is read back.
  if (modulePath.empty() || modulePath.find('\n') != std::string::npos) return E_INVALIDARG;
  const std::string file = RegistrationFilePath();
  const std::string key = GuidToString(clsid);
  auto entries = ReadEntries(file);
  std::erase_if(entries, [&](const Entry& e) { return e.clsid == key; });
  entries.push_back({key, modulePath});
  return WriteEntries(file, entries);
}

HRESULT UnregisterClassModule(REFCLSID clsid) {
  const std::string file = RegistrationFilePath();
  const std::string key = GuidToString(clsid);
  auto entries = ReadEntries(file);
  auto n = std::erase_if(entries, [&](const Entry& e) { return e.clsid == key; });
  if (n == 0) return S_FALSE;
  return WriteEntries(file, entries);
}

std::optional<std::string> RegisteredModule(REFCLSID clsid) {
  const std::string key = GuidToString(clsid);
  for (const auto& e : ReadEntries(RegistrationFilePath()))
    if (e.clsid == key) return e.path;
  return std::nullopt;
}

}  // namespace mg
