/*
 * Starts the binary with a pipe as its stdout and stderr, and lets a reader thread cut the output
 * into lines. The mutex guards lines_ and ended_, and changed_ wakes the waiting methods when
 * either moves on. The exit status is collected separately by waitExit() or the destructor,
 * without the mutex, so both belong on the owning thread. A process still running at destruction
 * is killed.
 */
#include "test/frpc_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/eventually.h"

extern char** environ;

namespace standin::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

FrpcProcess::FrpcProcess(const std::string& binary, const std::string& configPath,
                         const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (const auto eq = entry.find('='); eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied after the inherited environment, so a test's value replaces one of the same name.
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once envText is complete, since a growing vector would move its
  // strings.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {binary, "-c", configPath};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Both ends close on exec, while the copies made by adddup2 stay open. The child thus holds the
  // pipe only as 1 and 2, and the reader sees the end once those are gone.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawn returns its error code. The destructor doesn't run when a constructor throws, so
  // the read end is closed by hand.
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("couldn't start " + binary);
  }
  fd_ = out[0];
  reader_ = std::thread([this] { read(); });
}

// A set status_ means that the pid has been reaped and may belong to another process, so it isn't
// killed again. The kill comes before the join because the reader stops only when the pipe ends.
FrpcProcess::~FrpcProcess() {
  if (!status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  reader_.join();
  ::close(fd_);
}

void FrpcProcess::read() {
  std::string pending;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Locked after the blocking read, so callers can look at the lines while the child is silent.
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      // Keeps a last line that had no line break.
      if (!pending.empty()) lines_.push_back(pending);
      ended_ = true;
      changed_.notify_all();
      return;
    }
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
}

// Counts over everything printed since the start, so it returns at once if the lines are already
// there.
bool FrpcProcess::waitForLines(const std::string& text, size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    const auto found = std::count_if(lines_.begin(), lines_.end(),
                                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return static_cast<size_t>(found) >= count;
  });
}

std::optional<int> FrpcProcess::waitExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const bool reaped = testing_support::eventually(
      [&] {
        int status = 0;
        // WNOHANG gives 0 while the child runs. An exit code of 1 is stored as 1, death by SIGTERM
        // as -15.
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        return status_.has_value();
      },
      limit);
  if (!reaped) return std::nullopt;
  // The process can be gone before its last output has been read, so what remains of the same
  // limit is spent waiting for the reader to finish.
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [&] { return ended_; })) return std::nullopt;
  return status_;
}

void FrpcProcess::signal(int number) { kill(pid_, number); }

std::vector<std::string> FrpcProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string FrpcProcess::output() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

}  // namespace standin::test
