// A NOR flash held in memory for the fuzz target: erase sets whole units
// to 0xFF, programming ANDs bytes in, ranges outside the chip fail, and one
// call can be made to fail (or every call from one on).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hvc208fat/flash_port.h"

namespace hvcfat {

class MemoryFlash final : public FlashPort {
 public:
  // kRead counts reads, the other faults count writes and erases together. kRead and kMutating
  // fail one call, kCut also unplugs the chip for good, and kTear carries out half of the call
  // before unplugging.
  enum class Fault : std::uint8_t { kNone, kRead, kMutating, kCut, kTear };

  MemoryFlash(std::uint32_t capacity, std::uint32_t id) : bytes_(capacity, 0xFF), id_(id) {}

  // A fresh erased chip of `capacity` bytes, keeping the storage: a fuzz
  // run that allocated (and the sanitizer quarantined) a new chip each time
  // spent most of its time there.
  void Reset(std::uint32_t capacity) {
    bytes_.assign(capacity, 0xFF);
    fault_ = Fault::kNone;
    failAt_ = calls_ = 0;
    unplugged_ = faulted_ = false;
    lowestChange_ = UINT64_MAX;
  }

  // Counting starts at 1, so the first counted call fails for n = 1, and 0 is not reached in
  // normal use.
  void FailAt(Fault fault, std::uint32_t n) {
    fault_ = fault;
    failAt_ = n;
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  bool Faulted() const { return faulted_; }
  // The lowest address that an erase or a write has changed so far.
  std::uint64_t LowestChange() const { return lowestChange_; }

  bool CheckDevice(void*) override { return !unplugged_; }
  bool GetId(std::uint8_t id[4]) override {
    if (unplugged_) return false;
    id[0] = static_cast<std::uint8_t>(id_ >> 24);
    id[1] = static_cast<std::uint8_t>(id_ >> 16);
    id[2] = static_cast<std::uint8_t>(id_ >> 8);
    id[3] = static_cast<std::uint8_t>(id_);
    return true;
  }
  bool SelectKind() override { return !unplugged_; }
  bool Reset() override { return !unplugged_; }

  bool Read(void* buffer, std::uint32_t address, std::uint32_t bytes) override {
    const std::uint64_t n = bytes / 512 * 512;
    if (Decide(false) != Step::kDo || !InRange(address, n)) return false;
    if (n) std::memcpy(buffer, bytes_.data() + address, n);
    return true;
  }
  bool Write(const void* data, std::uint32_t address, std::uint32_t bytes) override {
    std::uint64_t n = bytes / 512 * 512;
    const Step step = Decide(true);
    if (step == Step::kFail || !InRange(address, n)) return false;
    if (step == Step::kHalf && n > 0) n = std::max<std::uint64_t>(1, n / 512 / 2) * 512;
    AndInto(bytes_.data() + address, static_cast<const std::uint8_t*>(data), n);
    if (n) lowestChange_ = std::min<std::uint64_t>(lowestChange_, address);
    return step == Step::kDo;
  }
  bool Erase(std::uint32_t first, std::uint32_t last, bool largeUnits) override {
    const Step step = Decide(true);
    if (step == Step::kFail || first > last || last >= bytes_.size()) return false;
    const std::uint32_t unit = largeUnits ? 65536 : 4096;
    std::uint64_t units = last / unit - first / unit + 1;
    if (step == Step::kHalf) units = std::max<std::uint64_t>(1, units / 2);
    const std::uint64_t from = std::uint64_t{first / unit} * unit;
    const std::uint64_t to = std::min<std::uint64_t>(from + units * unit, bytes_.size());
    // memset: std::fill with an int value went byte by byte, instrumented.
    std::memset(bytes_.data() + from, 0xFF, to - from);
    lowestChange_ = std::min(lowestChange_, from);
    return step == Step::kDo;
  }
  std::uint32_t Battery(std::uint32_t) override { return unplugged_ ? 0 : 1; }
  std::uint32_t NoticeEof(std::uint32_t) override { return unplugged_ ? 0 : 1; }
  std::uint32_t Extended(int, std::uint32_t) override { return unplugged_ ? 0 : 1; }

 private:
  enum class Step { kDo, kFail, kHalf };

  // Programming clears bits only; eight bytes at a time (n is a multiple of 512).
  static void AndInto(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, to + i, 8);
      std::memcpy(&b, from + i, 8);
      a &= b;
      std::memcpy(to + i, &a, 8);
    }
  }
  bool InRange(std::uint64_t address, std::uint64_t n) const { return address + n <= bytes_.size(); }
  Step Decide(bool mutating) {
    if (unplugged_) return Step::kFail;
    const bool counts = fault_ == Fault::kRead ? !mutating : mutating;
    if (fault_ == Fault::kNone || !counts || ++calls_ != failAt_) return Step::kDo;
    faulted_ = true;
    switch (fault_) {
      case Fault::kCut: unplugged_ = true; return Step::kFail;
      case Fault::kTear: unplugged_ = true; return Step::kHalf;
      default: return Step::kFail;
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::uint32_t id_;
  Fault fault_ = Fault::kNone;
  std::uint32_t failAt_ = 0;
  std::uint32_t calls_ = 0;
  bool unplugged_ = false;
  bool faulted_ = false;
  // This start value means no change yet and compares above any address.
  std::uint64_t lowestChange_ = UINT64_MAX;
};

}  // namespace hvcfat
