// The WAV Dest filter module, carried as resource 101 of type
// "WAVDEST_FILTER". WAVDEST_MODULE_PATH names the built module.
#include "platform/resources.h"

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl td_wavdest_module_begin\n"
    ".hidden td_wavdest_module_begin\n"
    "td_wavdest_module_begin:\n"
    ".incbin \"" WAVDEST_MODULE_PATH "\"\n"
    ".globl td_wavdest_module_end\n"
    ".hidden td_wavdest_module_end\n"
    "td_wavdest_module_end:\n"
    ".previous\n");

extern "C" const unsigned char td_wavdest_module_begin[];
extern "C" const unsigned char td_wavdest_module_end[];

namespace {

const bool kAdded = plat::AddResource(101, "WAVDEST_FILTER", td_wavdest_module_begin,
                                      static_cast<std::size_t>(td_wavdest_module_end - td_wavdest_module_begin));

}  // namespace
