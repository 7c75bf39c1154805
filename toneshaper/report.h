// The library's only output to the standard streams.
#pragma once

namespace toneshaper {

// "{%4lu}\r" on standard error, flushed: one line per downsampler input block.
void ReportInputBlock(unsigned long block);
// "This Sampling rate not support\n" on standard output.
void ReportUnsupportedRate();

}  // namespace toneshaper
