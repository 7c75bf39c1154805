// The encoder's view of its input: samples read in order from any point,
// so that a segment can be passed over twice without being held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orla {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual std::int64_t Count() const = 0;
  // Positions the next Read at sample `index` (0..Count()).
  virtual void Seek(std::int64_t index) = 0;
  // Up to n samples from the position on; fewer only at the end or when
  // the input cannot be read, which also sets Failed().
  virtual std::size_t Read(std::int16_t* dst, std::size_t n) = 0;
  virtual bool Failed() const { return false; }
};

// Samples already in memory.
class BufferSource final : public SampleSource {
 public:
  BufferSource() = default;
  BufferSource(const std::int16_t* samples, std::int64_t count) : samples_(samples), count_(samples ? count : 0) {}
  std::int64_t Count() const override { return count_; }
  void Seek(std::int64_t index) override { position_ = std::clamp<std::int64_t>(index, 0, count_); }
  std::size_t Read(std::int16_t* dst, std::size_t n) override {
    const auto taken = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), count_ - position_));
    std::copy(samples_ + position_, samples_ + position_ + taken, dst);
    position_ += static_cast<std::int64_t>(taken);
    return taken;
  }

 private:
  const std::int16_t* samples_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace orla
