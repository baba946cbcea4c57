/*
 * Starts child processes through posix_spawn and reaps them. spawnProgram builds the argument
 * list, the stream redirections, the signal setup and a filtered environment, then makes a single
 * spawn call and words its error. The process id it returns goes to waitChild once the caller
 * wants the child's end.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys_error.h"
#include "util/quote.h"

extern char** environ;

namespace platform {
namespace {

std::vector<char*> childEnvironment(const std::vector<std::string_view>& without) {
  std::vector<char*> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool dropped = std::ranges::any_of(without, [&](std::string_view name) {
      // The "=" must follow right after the name: "AB" drops "AB=1" but keeps "ABC=1".
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    // The pointers lead into environ itself, so the list is good only while the environment isn't
    // changed.
    if (!dropped) out.push_back(*e);
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

util::Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                                 const SpawnOptions& options) {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only after argStrings is complete, since growing it could move the strings.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.out >= 0) {
    // dup2 leaves the copy open across the exec even if options.out itself is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, options.out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.err, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored through an exec, so they have to be reset here explicitly.
  posix_spawnattr_setsigdefault(&attr, &all);
  // An attribute set on attr has no effect unless its flag is set too.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownGroup) {
    // Group 0 stands for the child's own process id, which makes it the leader of a new group.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = 0;
  const auto env = childEnvironment(options.withoutEnv);
  // The spawn calls return the error number, so it is rc and not errno that is looked at below.
  const int rc = options.searchPath
                     ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env.data())
                     : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (options.searchPath && (rc == ENOENT || rc == EACCES)) {
    return util::fail("exec: " + util::quote(program) + ": executable file not found in $PATH");
  }
  if (rc != 0) return util::fail("fork/exec " + program + ": " + sysReason(rc));
  return pid;
}

void waitChild(pid_t pid) {
  int status = 0;
  // Only an interrupted wait is repeated; any other failure, such as a pid that is no child of
  // ours, ends the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
