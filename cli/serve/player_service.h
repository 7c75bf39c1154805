// The player operations the page offers. Each one runs the host's own
// command (with --json) in a child process, so the page does exactly what
// the command line does and the libraries' process-wide state never lives
// in the long-running server. Call only from the job queue's worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/serve/batch.h"
#include "cli/serve/child_output.h"
#include "cli/serve/job_queue.h"

namespace serve {

struct PutRequest {
  std::uint32_t slot = 0;
  std::string audio;     // a temporary file of the server's own naming
  std::string fileName;  // what the browser called it, shown in messages
  std::string title;
  std::string codec;  // orla, quarn or brisk
  std::optional<int> rate;
};

// Several uploads in one change.
struct BatchPut {
  BatchRequest request;
  std::vector<Upload> uploads;  // in the request's order
};

class PlayerService {
 public:
  // `image` is the emulated player's image; `workDir` a private folder
  // where exports and decodes are made.
  PlayerService(std::string image, std::string workDir);

  Outcome Status();
  // Empty entries only when `all`.
  Outcome List(bool all);
  // Changes pass every progress line of their command on (a put's as the
  // steps of one bar), a wait for another change to the player among them.
  Outcome Put(const PutRequest& request, const Progress& progress);
  // Where the files would go and whether they fit; nothing changes.
  Outcome PlanBatch(const BatchPut& batch);
  // One put of every file: a file that fails is in the result, not an error.
  Outcome PutBatch(const BatchPut& batch, const Progress& progress);
  Outcome Rename(std::uint32_t slot, const std::string& title, const Progress& progress);
  Outcome Remove(std::uint32_t slot, const Progress& progress);
  Outcome Move(std::uint32_t slot, std::uint32_t to, const Progress& progress);
  // By table position, so that entries without a slot are reached too.
  Outcome Export(std::uint32_t position);     // the story's own bytes
  Outcome ExportWav(std::uint32_t position);  // decoded to a PCM WAV file
  Outcome Check();
  Outcome Recover(bool dryRun, const Progress& progress);
  Outcome Backup();
  Outcome Restore(const std::string& file, const std::string& fileName, bool force, const Progress& progress);
  Outcome Undo(const Progress& progress);
  Outcome History();

 private:
  struct Ran;
  Ran Host(const std::vector<std::string>& args, const Progress* progress = nullptr);
  // `shown` maps the server's own file names to what the page knows them by.
  Outcome Change(const std::string& command, const std::vector<std::string>& args, const Progress* progress = nullptr,
                 const Replacements& shown = {});
  std::string NewWorkPath(const std::string& suffix);
  Replacements Hidden(const Replacements& shown) const;

  std::string image_;
  std::string workDir_;
  std::string self_;
  std::uint64_t counter_ = 0;
};

// True when this host has the command (later branches add some).
bool HostHasCommand(const std::string& path);
// True when the command's usage or help names the option.
bool HostCommandTakes(const std::string& path, const std::string& option);

}  // namespace serve
