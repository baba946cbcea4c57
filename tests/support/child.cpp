/*
 * Starts child processes with posix_spawn in two ways. One feeds the child its input and collects
 * both outputs through pipes, blocking until it ends; the other sends the outputs to files and
 * leaves the child running, to be signalled, waited for or killed later. Both build the
 * environment from the caller's own plus a map of changes, and both give -1 as the status of a
 * child ended by a signal.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/eventually.h"

extern char** environ;

namespace testing_support {
namespace {

// A change with a value adds or replaces the variable; nullopt removes it.
std::vector<std::string> mergedEnv(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Split at the first equals sign, as a value may hold more: A=b=c gives A and b=c.
    const auto eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : changes) {
    if (v) {
      all[k] = *v;
    } else {
      all.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// Starts program with args in the merged environment; consumes actions.
pid_t spawnWith(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env, posix_spawn_file_actions_t& actions) {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argStrings is full, since growing it could move the strings.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = mergedEnv(env);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // PATH isn't searched, so program must be a path. The error code is the return value, not errno.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // Done before the check, so a failed spawn releases the actions too.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  return pid;
}

}  // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& input) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test
  int inPipe[2], outPipe[2], errPipe[2];
  // Without O_CLOEXEC the child would inherit the write end of its own input and never see it end.
  // The copies dup2 makes on 0, 1 and 2 don't carry the flag.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::map<std::string, std::optional<std::string>> changes;
  // Here an empty value means unset: HOME mapped to "" takes HOME out of the child's environment.
  for (const auto& [k, v] : env) changes[k] = v.empty() ? std::nullopt : std::optional<std::string>(v);
  pid_t pid = -1;
  try {
    pid = spawnWith(program, args, changes, actions);
  } catch (...) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw;
  }
  // The parent's copies of the child's ends must go, or the outputs would never reach end of file
  // and the loop below wouldn't finish.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  ChildResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // The input comes last, so a count of 2 leaves it out once it's closed.
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    // An interrupted poll leaves each revents at 0, so the round does nothing and the loop polls
    // again.
    if (poll(fds, inFd >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) break;
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      bool& open = k == 0 ? outOpen : errOpen;
      // A hang-up sets revents as well; the read then returns 0 and marks this output finished.
      if (!open || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        open = false;
      } else {
        (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing tells the child its input has ended. A failed write, as when the child has stopped
      // reading, gives up the rest of the input but still collects the outputs.
      if (n <= 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {

// A file that can't be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

RunningChild::RunningChild(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::filesystem::path& outputDir)
    : outFile_(outputDir / "child.out"), errFile_(outputDir / "child.err") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files need no reader, so the child can't stall on a full pipe. The names are fixed, so two
  // children alive at once need different directories.
  posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_ = spawnWith(program, args, env, actions);
}

RunningChild::~RunningChild() {
  // A set status means the child was already reaped and its pid may belong to another process, so
  // it must not be killed.
  if (status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void RunningChild::signal(int sig) const {
  if (!status_) ::kill(pid_, sig);
}

std::optional<int> RunningChild::wait(std::chrono::milliseconds limit) {
  eventually(
      [&] {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Its end can be collected just once, so the
        // status is kept for later calls.
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_.has_value();
      },
      limit);
  // Still empty if the child wasn't seen to end; the caller may wait again.
  return status_;
}

std::string RunningChild::out() const { return slurp(outFile_); }
std::string RunningChild::err() const { return slurp(errFile_); }

}  // namespace testing_support
