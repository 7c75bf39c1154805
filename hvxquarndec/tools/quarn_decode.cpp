// quarn_decode IN OUT.wav: one conversion through the library and nothing
// else, so that the benchmark times the decoder rather than the start-up of
// a host that links every library of the suite.
#include <cstdio>

#include "hvxquarndec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quarn_decode IN OUT.wav\n");
    return 2;
  }
  const int32_t r = HvxQuarnDec(argv[1], argv[2], 1);
  if (r != 1) {
    std::fprintf(stderr, "quarn_decode: %s\n", r < 0 ? "cannot open or write" : "no Quarn stream");
    return 1;
  }
  return 0;
}
