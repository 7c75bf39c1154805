// Several stories at once: the conversions run side by side in child
// processes of the host (each a run of put's own conversion in a work
// folder of its own), and the player changes once for all of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/safety/checksum.h"
#include "cli/story_table_edit.h"

namespace cli {

// The conversion options shared by every file of a batch, as put takes
// them, and how many conversions run at once.
struct BatchOptions {
  std::vector<std::string> convertArgs;  // --codec, --rate, --sample-rate, --eq
  std::string codec = "orla";
  int jobs = 0;  // 0: as many as cores and memory allow
};

// The conversion options and the job count of `p`'s values into `out`; a
// usage error text for what the declarations cannot check.
std::string ReadConvertOptions(const Args& p, BatchOptions& out);

// One file of a batch and what became of it.
struct BatchFile {
  std::string arg;    // as given or found, for messages
  std::string title;  // wanted; empty: the file's name
  std::uint32_t position = 0;
  // Filled by ProbeBatchFile: the title the story gets, the input's size
  // and length, and the story's estimated size.
  std::string path;  // absolute
  std::string shownTitle;
  std::vector<std::string> notes;  // the conversion's notes
  std::uint64_t inputBytes = 0;
  double seconds = 0;
  std::uint64_t estimate = 0;
  // Filled by ConvertBatch.
  bool ok = true;
  std::string reason;  // why it failed or was refused
  std::uint64_t bytes = 0;
  int rate = 0;
  std::string how;
  std::string output;  // the converted story file
  // `output`'s checksum and bytes, read as it came.
  std::optional<safety::FileSum> sum;
  std::shared_ptr<const std::vector<std::uint8_t>> story;
};

// Checks a file as put would before converting it; false with `reason` set.
bool ProbeBatchFile(const BatchOptions& options, BatchFile& file);

// Converts every file that is still ok, `options.jobs` at a time, in
// folders under `work`; one progress bar on a terminal and one line per
// finished file on standard error.
void ConvertBatch(const BatchOptions& options, std::vector<BatchFile>& files, const std::filesystem::path& work);

// Conversion processes started ahead of their files: each loads its
// libraries while the batch is still being planned, then takes the next
// file. Destroyed before Convert, they end without converting anything.
class BatchConverter {
 public:
  BatchConverter(const BatchOptions& options, const std::filesystem::path& work, std::size_t jobs);
  ~BatchConverter();
  BatchConverter(const BatchConverter&) = delete;
  BatchConverter& operator=(const BatchConverter&) = delete;
  // As ConvertBatch; once.
  void Convert(std::vector<BatchFile>& files);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How many conversions run at once for `files` inputs of at most
// `largestInput` bytes: `options.jobs`, or DefaultJobs.
std::size_t BatchJobs(const BatchOptions& options, std::uint64_t largestInput, std::size_t files);

// The job count when none was asked for: one per core (no more than
// `files`), fewer when memory is short for that many conversions of
// `largestInput` bytes.
int DefaultJobs(std::uint64_t largestInput, std::size_t files);

}  // namespace cli
