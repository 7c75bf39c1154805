// Every stream of the shared test set against its reference PCM.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "hvxquarndec.h"
#include "test_util.h"

namespace {

using namespace qtest;

// Decodes each stream listed in the manifest and compares format, length, WAV header and samples
// with the listed values and the reference PCM. Manifest turns the tab-separated file into rows
// keyed by the column names of its first line, and each row becomes one test case. The samples
// column counts 16-bit values over all channels, so the data takes twice that many bytes.
struct Row {
  std::map<std::string, std::string> f;
  // at() throws for a column the manifest lacks, so a misspelt name cannot pass as an empty value.
  const std::string& operator[](const std::string& k) const { return f.at(k); }
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.f.at("file"); }

std::vector<Row> Manifest() {
  std::ifstream in(kShared + "manifest.tsv");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  {
    std::stringstream ss(line);
    std::string n;
    while (std::getline(ss, n, '\t')) names.push_back(n);
  }
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream ss(line);
    std::string v;
    Row r;
    for (const auto& n : names) {
      std::getline(ss, v, '\t');
      r.f[n] = v;
    }
    rows.push_back(r);
  }
  return rows;
}

double MinSnr(const std::string& signal) {
  if (signal == "fullscale") return 70;
  return 50;
}

class ManifestTest : public ::testing::TestWithParam<Row> {};

TEST_P(ManifestTest, DecodesToReference) {
  const Row& r = GetParam();
  TempDir dir;
  const std::string in = kShared + r["file"];
  const std::string wav = dir.File("out.wav");
  const long samples = std::stol(r["samples"]);
  const int rate = std::stoi(r["sample_rate"]);
  const int channels = std::stoi(r["channels"]);

  // A stream without samples must make the one-call decoder return 0 and leave no output file
  // behind.
  if (samples == 0) {
    EXPECT_EQ(HvxQuarnDec(in.c_str(), wav.c_str(), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(wav));
    return;
  }
  ASSERT_EQ(Quarn_OpenAudioFile(in.c_str()), 1);
  int32_t gotRate = 0, kbps = 0, gotChannels = 0;
  Quarn_GetMRCFormat(&gotRate, &kbps, &gotChannels);
  EXPECT_EQ(gotRate, rate);
  EXPECT_EQ(gotChannels, channels);
  EXPECT_EQ(kbps, std::stoi(r["bitrate_kbps"]));
  const long frames = std::stol(r["frames"]);
  // The product is a double, so no precision is lost before the final cut: 115 frames at 44100 Hz
  // give 3004.08, hence 3004 ms.
  EXPECT_EQ(Quarn_GetMRCLength(), static_cast<int32_t>(frames * 1152.0 / rate * 1000));
  ASSERT_EQ(Quarn_TransferToWavFile(wav.c_str(), 1), 0);
  EXPECT_EQ(Quarn_CloseAudioFile(), 0);

  auto bytes = ReadBytes(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data.
  EXPECT_EQ(LE32(bytes, 4), 2 * samples + 36);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(LE32(bytes, 16), 16u);
  EXPECT_EQ(LE16(bytes, 20), 1);
  EXPECT_EQ(LE16(bytes, 22), channels);
  EXPECT_EQ(LE32(bytes, 24), static_cast<uint32_t>(rate));
  EXPECT_EQ(LE32(bytes, 28), static_cast<uint32_t>(rate * channels * 2));
  EXPECT_EQ(LE16(bytes, 32), channels * 2);
  EXPECT_EQ(LE16(bytes, 34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(LE32(bytes, 40), 2 * samples);
  ASSERT_EQ(bytes.size(), 44u + 2 * samples);

  auto got = Samples(bytes, 44);
  auto ref = Samples(SharedBytes(kShared + r["reference_pcm"]), 0);
  // Must hold before the loop below, which indexes both vectors by the size of ref.
  ASSERT_EQ(ref.size(), got.size());
  const double snr = Snr(ref, got);
  int maxDiff = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) maxDiff = std::max(maxDiff, std::abs(ref[i] - got[i]));
  RecordProperty("snr_db", std::to_string(snr));
  std::printf("[snr] %-42s %-9s %7.2f dB  max %d LSB\n", r["file"].c_str(), r["signal"].c_str(), snr, maxDiff);
  // A silent reference has no signal power to form a ratio with, so the samples must match
  // exactly.
  if (r["signal"] == "silence") {
    EXPECT_EQ(got, ref);
  } else {
    EXPECT_GE(snr, MinSnr(r["signal"]));
  }
}

std::string Name(const ::testing::TestParamInfo<Row>& info) {
  std::string n = info.param["file"];
  // gtest allows letters, digits and underscores in case names, so the dots of file names are
  // replaced.
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(QuarnManifest, ManifestTest, ::testing::ValuesIn(Manifest()), Name);

}  // namespace
