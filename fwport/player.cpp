/*
 * Answers each call on the emulated player. Begin rereads the settings and counts the call, the
 * method then works on an image opened from the current path, and Log records the outcome. Begin
 * has to run first, because Attached, Jedec and Log use the settings and fault state it has just
 * brought up to date. The single instance carries the fault counts from call to call.
 */
#include "fwport/player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fwport/call_log.h"
#include "fwport/flash_image.h"

namespace fwport {

namespace {

constexpr std::uint64_t kSize8M = 8u << 20;
constexpr std::uint64_t kSize16M = 16u << 20;

// Text past 127 characters is cut; the longest line built here, the erase line, needs at most 38.
std::string Format(const char* fmt, auto... args) {
  char line[128];
  std::snprintf(line, sizeof line, fmt, args...);
  return line;
}

}  // namespace

Player& Player::Instance() {
  static Player player;
  return player;
}

// Changed rules are applied before counting, so this very call already counts under them. Callers
// passing kOther drop the verdict and notice an unplugged player through Attached.
Verdict Player::Begin(CallKind kind) {
  if (watch_.Refresh()) faults_.Reset(watch_.Current().faultRules);
  return faults_.Decide(kind);
}

bool Player::Attached() const {
  return !faults_.Unplugged() && FlashImage(watch_.Current().image).Size().has_value();
}

// An override wins over the size. With no image the optional is empty and equals neither size, so
// the result is 0, as for a 1 MiB file.
std::uint32_t Player::Jedec() const {
  if (watch_.Current().jedec) return *watch_.Current().jedec;
  auto size = FlashImage(watch_.Current().image).Size();
  if (size == kSize8M) return 0xC84017C8u;
  if (size == kSize16M) return 0xC84018C8u;
  return 0;
}

void Player::Log(const std::string& line, bool failed) const { AppendLog(watch_.Current().log, line, failed); }

std::uint32_t Player::CheckDevice() {
  Begin(CallKind::kOther);
  std::uint32_t r = Attached() ? 1 : 0;
  Log(Format("check %u", r), r == 0);
  return r;
}

std::uint32_t Player::GetId(std::uint8_t* buffer, std::uint32_t count) {
  Begin(CallKind::kOther);
  bool ok = Attached() && buffer != nullptr;
  std::uint32_t id = Jedec();
  if (ok) {
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                             static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    // Zeroes the caller's whole count first: with count 8, bytes 4 to 7 come back as 0; with count
    // 2, only the top two id bytes are copied.
    std::memset(buffer, 0, count);
    std::memcpy(buffer, bytes, std::min<std::uint32_t>(count, 4));
  }
  Log(Format("id %08X", id), !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::SetFlashKind(std::uint32_t kind) {
  Begin(CallKind::kOther);
  bool ok = Attached();
  Log(Format("kind %u", kind), !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::Reset() {
  Begin(CallKind::kOther);
  bool ok = Attached();
  Log("reset", !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::Read(void* buffer, std::uint32_t address, std::uint32_t blocks) {
  Verdict v = Begin(CallKind::kRead);
  // The read itself finds out whether there is an image.
  bool ok = v == Verdict::kProceed && !faults_.Unplugged() && FlashImage(watch_.Current().image).Read(buffer, address, blocks);
  Log(Format("read 0x%08x %u", address, blocks), !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::Write(const void* data, std::uint32_t address, std::uint32_t blocks) {
  Verdict v = Begin(CallKind::kWrite);
  bool ok = false;
  if (v != Verdict::kFail) {
    FlashImage image(watch_.Current().image);
    // A torn write reports failure even when its half went in. 8 blocks give 4, while 1 block
    // halves to 0 and is raised to 1. The full range is still checked, so a torn write past the
    // end changes nothing.
    if (v == Verdict::kTear)
      image.Write(data, address, blocks, std::max<std::uint32_t>(1, blocks / 2));
    else
      ok = image.Write(data, address, blocks, blocks);
  }
  Log(Format("write 0x%08x %u", address, blocks), !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::Erase(std::uint32_t first, std::uint32_t last, std::uint32_t large) {
  Verdict v = Begin(CallKind::kErase);
  bool ok = false;
  if (v != Verdict::kFail) {
    FlashImage image(watch_.Current().image);
    bool big = large != 0;
    if (v == Verdict::kTear)
      image.Erase(first, last, big, std::max<std::uint32_t>(1, FlashImage::EraseUnits(first, last, big) / 2));
    else
      ok = image.Erase(first, last, big, FlashImage::EraseUnits(first, last, big));
  }
  Log(Format("erase 0x%08x 0x%08x %u", first, last, large), !ok);
  return ok ? 1 : 0;
}

std::uint32_t Player::Battery(std::uint32_t value) {
  Begin(CallKind::kOther);
  bool ok = Attached();
  // An attached player whose battery setting is 0 also returns 0; only the missing FAIL in the log
  // tells it from a detached one.
  std::uint32_t r = ok ? watch_.Current().battery : 0;
  Log(Format("battery %u %u", value, r), !ok);
  return r;
}

std::uint32_t Player::NoticeEof(std::uint32_t value) {
  Begin(CallKind::kOther);
  std::uint32_t r = Attached() ? 1 : 0;
  Log(Format("eof %u %u", value, r), r == 0);
  return r;
}

std::uint32_t Player::Extended(int number, std::uint32_t value) {
  Begin(CallKind::kOther);
  std::uint32_t r = Attached() ? 1 : 0;
  Log(Format("ext %d %u %u", number, value, r), r == 0);
  return r;
}

}  // namespace fwport
