/*
 * Prints the progress counter, which overwrites itself through the carriage return, and the
 * unsupported-rate message.
 */
#include "report.h"

#include <cstdio>

namespace toneshaper {

void ReportInputBlock(unsigned long block) {
  std::fprintf(stderr, "{%4lu}\r", block);
  std::fflush(stderr);
}

void ReportUnsupportedRate() {
  std::fputs("This Sampling rate not support\n", stdout);
  std::fflush(stdout);
}

}  // namespace toneshaper
