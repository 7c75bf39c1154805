// Values from ISO/IEC 11172-3: classes of quantisation (Table 3-B.4), bit allocation (Tables 3-B.2a to 3-B.2d).
#include "quant_tables.h"

namespace quarn {

// Rows run in order of levels and the class lists below hold their indexes, so a row cannot move
// alone. c is 16384 * 2^nb / levels, rounded: for 7 levels 16384 * 8 / 7 gives 18725. d is 16384
// in the grouped rows and 32768 / 2^(nb - 1) in the other used rows, so nb 4 gives 4096. A grouped
// codeword carries three samples: with 5 levels, 5 * 5 * 5 = 125 values fit in 7 bits.
const QuantClass kQuantClasses[18] = {
    {0, false, 0, 0, 0, 0},
    {3, true, 5, 2, 21845, 16384},
    {5, true, 7, 3, 26214, 16384},
    {7, false, 3, 3, 18725, 8192},
    {9, true, 10, 4, 29127, 16384},
    {15, false, 4, 4, 17476, 4096},
    {31, false, 5, 5, 16913, 2048},
    {63, false, 6, 6, 16644, 1024},
    {127, false, 7, 7, 16513, 512},
    {255, false, 8, 8, 16448, 256},
    {511, false, 9, 9, 16416, 128},
    {1023, false, 10, 10, 16400, 64},
    {2047, false, 11, 11, 16392, 32},
    {4095, false, 12, 12, 16388, 16},
    {8191, false, 13, 13, 16386, 8},
    {16383, false, 14, 14, 16385, 4},
    {32767, false, 15, 15, 16385, 2},
    {65535, false, 16, 16, 16384, 1},
};

namespace {

// Class lists by allocation value (class numbers of kQuantClasses).
// Levels: -, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535
constexpr std::uint8_t kL1[16] = {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
// -, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535
constexpr std::uint8_t kL2[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
// -, 3, 5, 7, 9, 15, 31, 65535
constexpr std::uint8_t kL3[8] = {0, 1, 2, 3, 4, 5, 6, 17};
// -, 3, 5, 65535
constexpr std::uint8_t kL4[4] = {0, 1, 2, 17};
// -, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767
constexpr std::uint8_t kL5[16] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// -, 3, 5, 9, 15, 31, 63, 127
constexpr std::uint8_t kL6[8] = {0, 1, 2, 4, 5, 6, 7, 8};
// -, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383
constexpr std::uint8_t kL7[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// -, 3, 5, 9
constexpr std::uint8_t kL8[4] = {0, 1, 2, 4};

// The width must match the list: nbal bits index 2^nbal entries, so pairing 4 bits with an
// eight-entry list would read past its end.
constexpr SubbandAlloc A1{4, kL1};
constexpr SubbandAlloc A2{4, kL2};
constexpr SubbandAlloc A3{3, kL3};
constexpr SubbandAlloc A4{2, kL4};
constexpr SubbandAlloc A5{4, kL5};
constexpr SubbandAlloc A6{3, kL6};
constexpr SubbandAlloc A7{4, kL7};
constexpr SubbandAlloc A8{2, kL8};
// Zero bits can only give index 0, and kL4[0] is class 0, so such a subband has no samples.
constexpr SubbandAlloc A0{0, kL4};  // beyond every limit of the table

}  // namespace

// Subbands 0 to 29 have allocation bits, which covers the largest limit ChooseTable pairs with
// this table, 30.
const AllocTable kHighRateTable = {
    "high-rate",
    {A1, A1, A1, A2, A2, A2, A2, A2, A2, A2, A2, A3, A3, A3, A3, A3,
     A3, A3, A3, A3, A3, A3, A3, A4, A4, A4, A4, A4, A4, A4, A0, A0}};

const AllocTable kLowRateTable = {
    "low-rate",
    {A5, A5, A6, A6, A6, A6, A6, A6, A6, A6, A6, A6, A0, A0, A0, A0,
     A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0, A0}};

const AllocTable kLowSamplingRateTable = {
    "lower-sampling-rate",
    {A7, A7, A7, A7, A6, A6, A6, A6, A6, A6, A6, A8, A8, A8, A8, A8,
     A8, A8, A8, A8, A8, A8, A8, A8, A8, A8, A8, A8, A8, A8, A0, A0}};

// The one table here with bits for all 32 subbands, which the limit of 32 in ChooseTable relies
// on.
const AllocTable kExtendedTable = {
    "extended",
    {A1, A1, A1, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2,
     A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A2, A8, A8, A8, A8}};

}  // namespace quarn
