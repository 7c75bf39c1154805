// Marks of the segment bitstream: the slot before every fourth frame, and
// when a carried mark takes effect.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "bit_writer.h"

namespace orla {

inline constexpr int kMarkSilence = 4;  // data 0: silence, nonzero: voice
inline constexpr int kMarkEnd = 15;     // data: next family code
inline constexpr int kMarkSlotPeriod = 4;

struct Mark {
  std::int32_t position = 0;  // frame index of the carrying slot
  std::int16_t type = 0;
  std::int16_t data = 0;
  std::int16_t offset = 0;  // frames after the slot at which it takes effect
};

// Types 4 and 15 carry 6 data bits and a 2-bit offset, all others 8 data
// bits and no offset.
constexpr bool MarkHasOffset(int type) { return type == kMarkSilence || type == kMarkEnd; }

inline void WriteEmptySlot(BitWriter& w) { w.Write(0, 1); }

inline void WriteMarkSlot(BitWriter& w, const Mark& m) {
  w.Write(1, 1);
  w.Write(static_cast<std::uint32_t>(m.type), 4);
  if (MarkHasOffset(m.type)) {
    w.Write(static_cast<std::uint32_t>(m.data), 6);
    w.Write(static_cast<std::uint32_t>(m.offset), 2);
  } else {
    w.Write(static_cast<std::uint32_t>(m.data), 8);
  }
}

// Reads one slot; true when it carried a mark (then `m` holds it, with the
// given frame as position).
inline bool ReadMarkSlot(BitReader& r, std::int32_t frame, Mark& m) {
  if (r.Read(1) == 0) return false;
  m.position = frame;
  m.type = static_cast<std::int16_t>(r.Read(4));
  if (MarkHasOffset(m.type)) {
    m.data = static_cast<std::int16_t>(r.Read(6));
    m.offset = static_cast<std::int16_t>(r.Read(2));
  } else {
    m.data = static_cast<std::int16_t>(r.Read(8));
    m.offset = 0;
  }
  return true;
}

// The last carried mark and the type and data in force; identical on both
// sides of the stream.
class MarkActivation {
 public:
  void Carry(const Mark& m) { pending_ = m; }
  // Called at each frame after its slot was handled.
  void Advance(std::int32_t frame) {
    if (frame - pending_.position == pending_.offset) {
      type_ = pending_.type;
      data_ = pending_.data;
    }
  }
  int Type() const { return type_; }
  int Data() const { return data_; }
  bool Ended() const { return type_ == kMarkEnd; }
  bool Silent() const { return type_ == kMarkSilence && data_ == 0; }

 private:
  Mark pending_;
  int type_ = 0;
  int data_ = 0;
};

// Where the encoder puts a segment's end mark.
struct EndMarkPlan {
  std::int64_t frames = 0;         // F: frames holding samples
  std::int64_t endSlot = 0;        // E: F rounded down to a multiple of 4
  std::int16_t endOffset = 0;      // F - E
  std::int64_t framesToVisit = 0;  // F, or F + 1 so that slot F can end it
};

// An empty segment (F = 0) still gets a rate flag and an end mark in slot 0,
// so that every file ends properly.
constexpr EndMarkPlan PlanEndMark(std::int64_t sampleCount, int frameLength) {
  EndMarkPlan p;
  p.frames = sampleCount > 0 ? (sampleCount + frameLength - 1) / frameLength : 0;
  p.endSlot = p.frames / kMarkSlotPeriod * kMarkSlotPeriod;
  p.endOffset = static_cast<std::int16_t>(p.frames - p.endSlot);
  p.framesToVisit = p.frames % kMarkSlotPeriod == 0 ? p.frames + 1 : p.frames;
  return p;
}

}  // namespace orla
