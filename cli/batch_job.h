// A batch's conversion process starts before its file is known, so that
// it loads its libraries while the batch is still being planned; it then
// takes its job from standard input: the folder to work in and the words
// of its command line, each ended by a NUL.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Set in the environment of a process that takes its job so.
inline constexpr char kJobFromInputVar[] = "TALEDECK_JOB_FROM_INPUT";

std::string JobText(const std::string& folder, const std::vector<std::string>& words);

// At the start of main. In a process started to take its job: loads the
// audio input module, waits for the job, moves into its folder and puts
// its words in `args`. An exit status when there is nothing to run: the
// input ended empty (the batch needed no more) or the job cannot be read.
std::optional<int> TakeJobFromInput(std::vector<std::string>& args);

}  // namespace cli
