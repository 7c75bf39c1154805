// Set-up of the tests of the host's player lock and undo: host runs at the
// same time, the player's lock file, stories written as files.
#pragma once

#include <thread>

#include "host_safety_fixture.h"

namespace fattest {

class HostLocks : public HostSafety {
 protected:
  struct Run {
    int status = -1;
    std::string out, err;
  };

  // Starts every run at once (each `stagger` after the one before) and
  // waits for them all. Touches no environment while they run.
  std::vector<Run> RunTogether(const std::vector<Args>& runs, std::chrono::milliseconds stagger = {}) {
    std::vector<Run> results(runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i && stagger.count()) std::this_thread::sleep_for(stagger);
      threads.emplace_back([&, i] { results[i] = RunOne(runs[i]); });
    }
    for (auto& t : threads) t.join();
    return results;
  }
  Run RunOne(const Args& args) {
    Args argv{HostPath(), "--image", image_};
    argv.insert(argv.end(), args.begin(), args.end());
    Run r;
    r.status = plat::testing::RunProgram(argv, &r.out, &r.err);
    return r;
  }

  // The player's lock file, made by a first run of the host.
  std::string LockFile() {
    std::string out;
    EXPECT_EQ(Host({"status"}, &out), 0) << out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(state_) / "locks", ec))
      if (entry.path().extension() == ".lock") return entry.path().string();
    ADD_FAILURE() << "no lock file in " << state_;
    return {};
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A copy of the fixture's WAV under another name (the title).
  std::string WavNamed(const std::string& name, double seconds) {
    const std::string from = Wav(seconds);
    const std::string to = (dir_ / (name + ".wav")).string();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }
};

}  // namespace fattest
