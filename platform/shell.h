// Starting programs through the shell, without waiting for them.
#pragma once

#include <string_view>

namespace plat {

// Starts `program` with `parameters` (one string, split at blanks outside
// double quotes) and returns at once. "regsvr32" is the project's own tool
// in the bin folder beside the lib folder of the library holding `caller`
// (any address inside it). Like the Windows shell it returns a value above
// 32 when the program was started, 2 when it was not found, and another
// value of 32 or less for any other failure.
int StartProgram(std::u16string_view program, std::u16string_view parameters, const void* caller);

// Takes and dispatches the window messages waiting for the calling thread.
// There are none here: the host owns no windows on this platform.
void DispatchThreadMessages();

}  // namespace plat
