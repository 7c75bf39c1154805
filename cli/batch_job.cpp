/*
 * Carries a command line from one process to another: JobText packs the folder and the words into
 * one string, and TakeJobFromInput splits the same layout at its NULs, enters the folder and then
 * replaces the caller's args with the rest.
 */
#include "cli/batch_job.h"

#include <filesystem>
#include <system_error>

#include "cli/audio_input.h"
#include "cli/util.h"
#include "platform/process.h"
#include "platform/system.h"

namespace cli {

std::string JobText(const std::string& folder, const std::vector<std::string>& words) {
  std::string text = folder + '\0';
  for (const std::string& w : words) text += w + '\0';
  return text;
}

std::optional<int> TakeJobFromInput(std::vector<std::string>& args) {
  const auto flag = plat::GetEnv(kJobFromInputVar);
  if (!flag || flag->empty()) return std::nullopt;
  // Not for any program this one starts.
  plat::UnsetEnv(kJobFromInputVar);
  // What every conversion loads first, loaded while the batch is planned.
  AudioInputAvailable();
  const std::string text = plat::ReadStandardInput();
  if (text.empty()) return 0;
  std::vector<std::string> words;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    words.push_back(text.substr(at, end - at));
  // Text left after the last NUL means the input was cut short, and a single word is a folder with
  // no command. "/a\0man\0" gives two words and passes.
  if (at != text.size() || words.size() < 2) return Fail("the batch's conversion job cannot be read");
  std::error_code ec;
  std::filesystem::current_path(FsPath(words.front()), ec);
  if (ec) return Fail("cannot work in " + words.front() + ": " + ec.message());
  args.assign(words.begin() + 1, words.end());
  return std::nullopt;
}

}  // namespace cli
