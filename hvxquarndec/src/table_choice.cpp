/*
 * Picks the allocation table, the number of coded subbands and the joint-stereo bound from a frame
 * header. The bit-rate index is first brought to a per-channel scale, then version, index and
 * sample rate select table and limit. The bound comes last because it is cut to the limit. Each
 * failure returns early with ok still false.
 */
#include "table_choice.h"

#include "report.h"

namespace quarn {

namespace {

bool ChooseMpeg1(int i, int sampleRateIndex, TableChoice& t) {
  if (i == 0 || i == 11) {
    t.table = &kHighRateTable;
    t.limit = 0;
    return true;
  }
  if (i >= 12) return false;  // single channel above 192 kbit/s: not defined
  if (i <= 2) {
    t.table = &kLowRateTable;
    t.limit = sampleRateIndex == 2 ? 12 : 8;
    return true;
  }
  t.table = &kHighRateTable;
  if (i <= 5 || sampleRateIndex == 1) {
    t.limit = 27;
  } else {
    t.limit = 30;
  }
  return true;
}

}  // namespace

TableChoice ChooseTable(const FrameHeader& h, bool maskArmed) {
  TableChoice t;
  t.channels = h.mode == 3 ? 1 : 2;
  int i = h.bitRateIndex;
  // Two-channel frames are judged by the rate per channel: index 4 becomes 1 and 10 becomes 6,
  // while 1, 2, 3 and 5 stay.
  if (t.channels == 2) {
    if (i == 4) {
      i = 1;
    } else if (i > 5) {
      i -= 4;
    }
  }

  bool defined = true;
  if (h.version == kMpeg1) {
    defined = ChooseMpeg1(i, h.sampleRateIndex, t);
  } else if (!maskArmed) {
    // Plain lower-sampling-rate streams follow the standard's table; the
    // 8 / 11.025 / 12 kHz family exists only masked.
    if (h.version == kMpeg2) {
      t.table = &kLowSamplingRateTable;
      t.limit = 30;
    } else {
      defined = false;
    }
  } else if (h.version == kMpeg2) {
    if (i < 9) {
      t.table = &kLowSamplingRateTable;
      t.limit = 30;
    } else {
      t.table = &kExtendedTable;
      t.limit = i == 9 ? 30 : 32;
    }
  } else {
    if (i >= 8) {
      t.table = &kExtendedTable;
      t.limit = 32;
    } else {
      t.table = &kLowSamplingRateTable;
      t.limit = 30;
    }
  }
  if (!defined) return t;

  if (h.mode == 1) {
    static constexpr int kBoundLayer12[4] = {4, 8, 12, 16};
    static constexpr int kBoundLayer3[4] = {0, 4, 8, 16};
    if (h.layer < 1 || h.layer > 3 || h.modeExtension > 3) {
      report::JsBoundBad(h.layer, h.modeExtension);
      return t;
    }
    // Mode extension 2 in layer 2 gives bound 12, which a limit of 8 then cuts to 8.
    t.bound = (h.layer == 3 ? kBoundLayer3 : kBoundLayer12)[h.modeExtension];
    // A bound above the limit would read allocations that are not there.
    if (t.bound > t.limit) t.bound = t.limit;
  } else {
    // With the bound at the limit, no subband falls in the joint range.
    t.bound = t.limit;
  }
  t.ok = true;
  return t;
}

}  // namespace quarn
