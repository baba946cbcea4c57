/*
 * Checks the process list in two ways. The first test lays out a fake /proc in a temporary folder
 * and compares the whole result, odd entries included. The second starts one child that keeps
 * running and one that has exited but isn't reaped, then looks for both, and for the test itself,
 * in the real /proc.
 */
#include "platform/proc_list.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"

#include "support/temp_dir.h"

extern char** environ;

namespace platform {

void PrintTo(const Proc& p, std::ostream* os) {
  *os << "{" << p.PID << ", " << p.PPID << ", \"" << p.Name << "\", \"" << p.Path << "\", \"" << p.Args << "\"}";
}

namespace {

using testing_support::eventually;

namespace fs = std::filesystem;
using testing_support::TempDir;

// A field left nullopt means that file or link isn't made at all, unlike the empty cmdline of
// 1000.
struct FakeProc {
  std::string dir;
  std::optional<std::string> stat, exe, cmdline;
};

TEST(ListProcs, ReadsATreeLaidOutAsProc) {
  TempDir root;
  // The lengths are given because a string built from a bare literal would stop at its first NUL:
  // "/sbin/init", NUL, "splash", NUL make 10 + 1 + 6 + 1 = 18. Entry 400 has its only ")" at
  // position 0, so its "Z" isn't taken for a state.
  const FakeProc tree[] = {
      {"1", "1 (init) S 0 1 1", "/sbin/init", std::string("/sbin/init\0splash\0", 18)},
      {"9", "9 (frpc) Z 1 9 9", "/opt/frpc", std::string("frpc\0", 5)},
      {"10", "10 (we) (ird) )) S 77 10", "/usr/bin/odd name", std::string("odd\0name\0", 9)},
      {"200", std::nullopt, std::nullopt, std::nullopt},
      {"300", "300 (x) S notanumber", "/tools/frpc", std::string(" \0frpc\0-c\0/x/y.toml\0\0", 21)},
      {"1000", "1000 (y) S", std::nullopt, ""},
      {"400", ")Z 5", std::nullopt, std::nullopt},
      {"self", "1 (self) S 0", "/bin/self", "self"},
      {"net", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& p : tree) {
    fs::create_directory(root / p.dir);
    if (p.stat) testing_support::writeFile(root / p.dir / "stat", *p.stat);
    if (p.exe) fs::create_symlink(*p.exe, root / p.dir / "exe");
    if (p.cmdline) testing_support::writeFile(root / p.dir / "cmdline", *p.cmdline);
  }
  testing_support::writeFile(root / "uptime", "1.0 1.0");

  // Text order puts 1000 before 200, and 9 is missing as a zombie.
  const std::vector<Proc> want = {
      {1, 0, "init", "/sbin/init", "/sbin/init splash"},
      {10, 77, "odd name", "/usr/bin/odd name", "odd name"},
      {1000, 0, ".", "", ""},
      {200, 0, ".", "", ""},
      {300, 0, "frpc", "/tools/frpc", "frpc -c /x/y.toml"},
      {400, 0, ".", "", ""},
  };
  EXPECT_EQ(listProcsIn(root.str()), want);
  EXPECT_TRUE(listProcsIn((root / "missing").string()).empty());
}

bool isZombie(pid_t pid) {
  const std::string stat = testing_support::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  // The last ")" ends the command name, so a name that itself holds ") Z" can't mislead the check.
  return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
}

TEST(ListProcs, ListsLiveChildrenAndLeavesZombiesOut) {
  TempDir dir;
  // A copy of grep, named and called like the tunnel client: with -c it
  // counts matching lines of its input, so it runs until the input closes.
  const fs::path exe = dir / "frpc";
  fs::copy_file("/usr/bin/grep", exe);
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 survives the exec, while both pipe ends, opened with O_CLOEXEC, close
  // there. The child thus holds no write end of its own pipe, which would keep its input from ever
  // ending.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string a0 = "frpc", a1 = "-c", a2 = "/x/y.toml";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t live = 0;
  ASSERT_EQ(posix_spawn(&live, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);

  const pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) _exit(0);
  // fork returns before the child has exited, so the list may be taken only once its state shows
  // as Z.
  ASSERT_TRUE(eventually([&] { return isZombie(zombie); }));

  const auto procs = ListProcs();
  // Closed after the list is taken: end of input lets the live child finish, and the waitpid below
  // would otherwise block.
  close(in[1]);
  int status = 0;
  // Both children are reaped before the checks, so a failing ASSERT leaves none behind.
  waitpid(live, &status, 0);
  waitpid(zombie, &status, 0);

  const auto find = [&](pid_t pid) {
    return std::find_if(procs.begin(), procs.end(), [&](const Proc& p) { return p.PID == pid; });
  };
  EXPECT_EQ(find(zombie), procs.end());
  ASSERT_NE(find(live), procs.end());
  // The exe link shows the resolved path, hence canonical in case the temporary folder is reached
  // through a link.
  EXPECT_EQ(*find(live), (Proc{live, getpid(), "frpc", fs::canonical(exe).string(), "frpc -c /x/y.toml"}));
  ASSERT_NE(find(getpid()), procs.end());
  EXPECT_EQ(find(getpid())->Path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(std::is_sorted(procs.begin(), procs.end(), [](const Proc& x, const Proc& y) {
    return std::to_string(x.PID) < std::to_string(y.PID);
  }));
}

}  // namespace
}  // namespace platform
