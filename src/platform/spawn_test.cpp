#include "platform/spawn.h"

#include <signal.h>

#include <sstream>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// A secret of ours stays ours; the rest of the environment goes on, a
// name that merely begins the same among it.
TEST(SpawnProgram, ChildGoesWithoutTheVariablesNamed) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv env;
  env.set("LV_TUNNEL_PASSWORD", "s3cret");
  env.set("LV_TUNNEL_PASSWORD_NOT", "kept");
  env.set("LV_TUNNEL_HOME_X", "kept too");
  const std::string out = (dir / "out").string();
  auto pid = spawnProgram("sh", {"-c", "env > '" + out + "'"}, {.withoutEnv = {"LV_TUNNEL_PASSWORD"}});
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  waitChild(*pid);
  const std::string seen = testing_support::readFile(out);
  EXPECT_EQ(seen.find("s3cret"), std::string::npos) << seen;
  EXPECT_NE(seen.find("LV_TUNNEL_PASSWORD_NOT=kept\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("LV_TUNNEL_HOME_X=kept too\n"), std::string::npos) << seen;
}

TEST(SpawnProgram, ChildStartsWithNullStreamsAndDefaultSignals) {
  testing_support::TempDir dir;
  const std::string out = (dir / "out").string();
  // Looks at its own streams and signals before any redirection changes them.
  const std::string script =
      "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
      "masks=$(sed -n 's/^Sig\\(Blk\\|Ign\\):\t//p' /proc/$$/status); "
      "echo $fds $masks > '" + out + "'";

  // What a program that handles signals itself might have set up.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  struct sigaction ignore {}, oldUsr1 {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &oldUsr1);

  auto pid = spawnProgram("sh", {"-c", script});

  sigaction(SIGUSR1, &oldUsr1, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  waitChild(*pid);
  std::istringstream seen(testing_support::readFile(out));
  std::string fd0, fd1, fd2, blockedMask, ignoredMask;
  seen >> fd0 >> fd1 >> fd2 >> blockedMask >> ignoredMask;
  EXPECT_EQ(fd0 + " " + fd1 + " " + fd2, "/dev/null /dev/null /dev/null");
  // Only the classic signals: the C library sets its own internal ones (32, 33)
  // to ignored in every child it spawns.
  const auto classic = [](const std::string& hex) { return std::stoull(hex, nullptr, 16) & 0x7fffffffu; };
  ASSERT_EQ(blockedMask.size(), 16u);
  ASSERT_EQ(ignoredMask.size(), 16u);
  EXPECT_EQ(classic(blockedMask), 0u) << "blocked " << blockedMask;
  EXPECT_EQ(classic(ignoredMask), 0u) << "ignored " << ignoredMask;
}

TEST(SpawnProgram, MissingProgramIsNamed) {
  auto pid = spawnProgram("no-such-program-here", {});
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().message, "exec: \"no-such-program-here\": executable file not found in $PATH");
}

}  // namespace
}  // namespace platform
