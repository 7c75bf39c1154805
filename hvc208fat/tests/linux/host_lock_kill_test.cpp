// A holder of the player's lock killed with SIGKILL leaves nothing that
// blocks the next change.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../host_lock_fixture.h"
#include "platform/file_lock.h"

namespace fattest {
namespace {

TEST_F(HostLocks, AKilledHolderDoesNotBlock) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  const std::string path = LockFile();
  ASSERT_FALSE(path.empty());
  int ready[2];
  // The child writes one byte once it holds the lock, so the parent goes on only then. If the
  // child cannot get the lock it exits, and the read gives 0 instead of hanging.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    plat::FileLock held;
    if (held.Wait(path, plat::FileLock::Kind::kExclusive) != plat::FileLock::Result::kHeld) ::_exit(1);
    held.SetHolder("doomed");
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Shows that the lock is really held: without waiting, the change gives up with 75.
  EXPECT_EQ(RunOne({"--no-wait", "rename", "1", "Bruin"}).status, 75);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waits until the child is gone, so the retry cannot meet a holder that is still dying.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const Run r = RunOne({"--no-wait", "rename", "1", "Bruin"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace fattest
