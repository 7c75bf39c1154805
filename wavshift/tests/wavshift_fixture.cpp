#include "wavshift_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/byte_order.h"
#include "platform/wav.h"
#include "platform/text.h"
#include "wavshift/wavshift.h"
#include "platform/system.h"

namespace wavshift_test {

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<Wav> ReadCanonicalWav(const std::string& path) {
  auto b = ReadBytes(path);
  if (b.size() < 44) return std::nullopt;
  if (std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      plat::LoadLe32(&b[16]) != 16 || std::string(b.begin() + 36, b.begin() + 40) != "data")
    return std::nullopt;
  const auto f = plat::wav::PcmFormat::FromFmtBody(&b[20]);
  Wav w;
  w.tag = f.formatTag;
  w.channels = f.channels;
  w.rate = f.sampleRate;
  w.avgBytes = f.byteRate;
  w.blockAlign = f.blockAlign;
  w.bits = f.bitsPerSample;
  const std::uint32_t data = plat::LoadLe32(&b[40]);
  const std::uint32_t padded = data + (data & 1);
  if (plat::LoadLe32(&b[4]) != 36 + padded || b.size() != 44 + padded) return std::nullopt;
  w.data.assign(b.begin() + 44, b.begin() + 44 + data);
  return w;
}

std::vector<std::int16_t> AsInt16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(plat::LoadLe16(&bytes[2 * i]));
  return s;
}

// The subtraction is done in int, so even 32767 against -32768 gives 65535 without overflow. If
// either sequence is empty the result is 0.
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The arguments pass through the shell, so callers quote their paths themselves.
bool Ffmpeg(const std::string& args) {
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

void WavshiftTest::SetUp() {
  const char* base = std::getenv("TMPDIR");
  if (base && *base) oldTmp_ = base;
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wavshift-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  // mkdtemp has replaced the X characters in place, so tmpl is now the real folder name.
  dir_ = tmpl;
  plat::SetEnv("TMPDIR", dir_.c_str());
  plat::SetEnv("TD_MEDIAGRAPH_REGISTRY", Path("classes").c_str());
}

void WavshiftTest::TearDown() {
  if (oldTmp_)
    plat::SetEnv("TMPDIR", oldTmp_->c_str());
  else
    plat::SetEnv("TMPDIR", nullptr);
  plat::SetEnv("TD_MEDIAGRAPH_REGISTRY", nullptr);
  std::error_code ec;
  // dir_ stays empty when SetUp could not create the folder. The error_code overload keeps a
  // failed removal from throwing.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool WavshiftTest::RegistrationNames(const std::string& module) const {
  auto b = ReadBytes(Path("classes"));
  std::string text(b.begin(), b.end());
  // The trailing newline makes the whole path count, so a longer path that merely begins with
  // module does not match.
  return text.find("{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99} " + module + "\n") != std::string::npos;
}

void WavshiftTest::RegisterFilter() {
  // std::system returns only after regsvr32 has ended, so the entry can be checked right away.
  std::string cmd = std::string("'") + TD_BIN_DIR + "/regsvr32' /s '" + TD_LIB_DIR + "/wavdest.ax'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(RegistrationNames(std::string(TD_LIB_DIR) + "/wavdest.ax"));
}

std::int32_t WavshiftTest::Convert(const std::string& in, const std::string& out, std::string* log) {
  const std::u16string a = plat::Utf8ToWide(in), b = plat::Utf8ToWide(out);
  ::testing::internal::CaptureStderr();
  std::int32_t hr = WavshiftW(a.c_str(), b.c_str());
  std::string text = ::testing::internal::GetCapturedStderr();
  if (log) *log = text;
  return hr;
}

std::int32_t WavshiftTest::ConvertEx(const std::string& in, const std::string& out, int channels, int rate, int bits,
                                     std::string* log) {
  const std::u16string a = plat::Utf8ToWide(in), b = plat::Utf8ToWide(out);
  ::testing::internal::CaptureStderr();
  std::int32_t hr = WavshiftExW(a.c_str(), b.c_str(), channels, rate, bits);
  std::string text = ::testing::internal::GetCapturedStderr();
  if (log) *log = text;
  return hr;
}

}  // namespace wavshift_test
