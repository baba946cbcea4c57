/*
 * Runs one frpc as a child process and turns its console output and exit into state that others
 * can wait for. A reader thread splits the output into lines for log_, and a waiter thread reaps
 * the child and then sets done_. Both change the shared state under mu_ and signal changed_, on
 * which WaitReady, WaitDone and Stop sleep. Separately, StrayClients uses the pid files written at
 * start to find clients left from an earlier run.
 */
#include "tunnel/client/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/atomic_write.h"
#include "platform/clean_path.h"
#include "platform/proc_list.h"
#include "platform/read_file.h"
#include "platform/same_path.h"
#include "platform/spawn.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"
#include "util/strings.h"

namespace tunnel {
namespace {

// "shop.toml" becomes "shop.pid"; a name with another ending just gets ".pid" added.
std::string pidFileFor(const std::string& config) {
  std::string base = config;
  if (base.ends_with(".toml")) base.resize(base.size() - 5);
  return base + ".pid";
}

constexpr std::size_t maxLine = 1 << 20;

}  // namespace

util::Result<std::shared_ptr<Process>> Process::Start(const std::string& bin, const std::string& config,
                                                      Events events) {
  int fds[2];
  // O_CLOEXEC keeps other programs started meanwhile from inheriting the pipe; a write end held
  // elsewhere would hide the end of the output.
  if (pipe2(fds, O_CLOEXEC) != 0) return util::fail("pipe: " + platform::sysReason(errno));
  platform::UniqueFd output(fds[0]), input(fds[1]);
  const auto spawned = platform::spawnProgram(
      bin, {"-c", config},
      {.out = input.get(),
       .err = input.get(),
       .dir = platform::dirName(config),
       .ownGroup = true,
       .searchPath = false,
       // The link's password is the program's, not the client's.
       .withoutEnv = {"LV_TUNNEL_PASSWORD"}});
  // Only the client writes to the pipe, so the reader sees its end.
  input.reset();
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  const std::string pidFile = pidFileFor(config);
  // Only the next run's stray search reads it.
  std::ignore = platform::WriteFileAtomic(pidFile, std::to_string(pid), 0600);
  std::shared_ptr<Process> p(new Process(pid, std::move(output), pidFile, std::move(events)));
  // The threads get a plain pointer: a shared one would keep the object alive from within, and its
  // destructor could run on a thread it has to join. The joins in the destructor keep the pointer
  // valid.
  p->reader_ = std::jthread([raw = p.get()] { raw->read(); });
  p->waiter_ = std::jthread([raw = p.get()] { raw->wait(); });
  return p;
}

Process::Process(pid_t pid, platform::UniqueFd fd, std::string pidFile, Events events)
    : pid_(pid), fd_(std::move(fd)), pidFile_(std::move(pidFile)), events_(std::move(events)) {}

// The last reference must not be dropped inside an event callback: those run on the reader thread,
// which can't join itself.
Process::~Process() {
  Stop();
  // The client is gone (or was killed); both tasks end with it.
  if (waiter_.joinable()) waiter_.join();
  if (reader_.joinable()) reader_.join();
}

void Process::handle(const std::string& line) {
  ClientLog::News news;
  {
    std::lock_guard lock(mu_);
    news = log_.take(line);
  }
  if (news.up || news.error) changed_.notify_all();
  // Called after mu_ is released, so a callback may use Done() or Err(), which take the same lock.
  if (news.reconnected && events_.Reconnected) events_.Reconnected();
  if (news.lost && events_.Lost) events_.Lost();
}

void Process::read() {
  std::string buffer;
  buffer.reserve(64 << 10);
  char chunk[64 << 10];
  bool following = true;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!following) continue;  // drained so that the client never blocks on a full pipe
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Handles the complete lines and keeps the rest for the next read: "a\nb\nc" passes on "a" and
    // "b", and "c" stays in the buffer.
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = buffer.substr(start, nl - start);
      if (line.ends_with('\r')) line.pop_back();
      handle(line);
    }
    buffer.erase(0, start);
    // After more than 1 MiB without a line end, parsing stops for good, and later output brings no
    // more events.
    if (buffer.size() > maxLine) following = false;
  }
  // The last words may lack a line end and still count, as they often tell why the client stopped.
  if (following && !buffer.empty()) handle(buffer);
  {
    std::lock_guard lock(mu_);
    readerDone_ = true;
  }
  changed_.notify_all();
}

void Process::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  {
    // Err() must hold the client's last words once done is closed.
    std::unique_lock lock(mu_);
    // Limited to 2 s because a helper of the client may hold the pipe open after the client has
    // exited.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return readerDone_; });
  }
  ::unlink(pidFile_.c_str());
  {
    std::lock_guard lock(mu_);
    // Set after the pid file is removed, so whoever sees Done() also finds that file gone.
    done_ = true;
  }
  changed_.notify_all();
}

Readiness Process::WaitReady(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, stop, limit, [&] { return log_.ready() || done_ || log_.startError(); });
  // Ready is tested first and wins if an exit or an error has been noted as well.
  if (log_.ready()) return {.ready = true};
  if (done_ || log_.startError()) return {.failure = log_.last().empty() ? "the tunnel client stopped" : log_.last()};
  return {};
}

bool Process::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

bool Process::WaitDone(std::stop_token stop, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, stop, limit, [&] { return done_; });
  return done_;
}

std::string Process::Err() const {
  std::lock_guard lock(mu_);
  return log_.last();
}

void Process::Kill() {
  // The client leads a process group of its own: a helper it started must
  // not keep its output open (or its tunnel up) after it.
  if (!Done()) ::kill(-pid_, SIGKILL);
}

void Process::Stop() {
  if (Done()) return;
  Kill();
  // Locked only after Kill(), which takes mu_ itself through Done(); the mutex isn't recursive.
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_; });
}

std::vector<int> StrayClients(const std::string& bin, const std::string& dir) {
  std::vector<std::string> pidFiles;
  std::error_code ec;
  // With an error code a missing folder simply gives no entries. Names are collected first, so the
  // folder isn't changed while it is being listed.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".pid") pidFiles.push_back(entry.path().string());
  }
  if (pidFiles.empty() && !std::filesystem::exists(bin, ec)) return {};
  std::vector<int> recorded;
  for (const auto& f : pidFiles) {
    if (const auto text = platform::readFile(f)) {
      if (const auto n = util::parseInt(util::trimSpace(*text))) recorded.push_back(static_cast<int>(*n));
    }
    ::unlink(f.c_str());
  }
  const auto procs = platform::ListProcs();
  std::error_code selfErr;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", selfErr).string();
  std::vector<int> instances;
  for (const auto& p : procs) {
    // Processes running this same executable are instances of the app, this one included; their
    // direct children are skipped below.
    if (!p.Path.empty() && !self.empty() && platform::SamePath(p.Path, self)) instances.push_back(p.PID);
  }
  const auto contains = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  std::vector<int> picked;
  for (const auto& p : procs) {
    if (p.PID == ::getpid() || contains(instances, p.PPID)) continue;
    const bool sameBin = !p.Path.empty() && platform::SamePath(p.Path, bin);
    // Process ids get reused, so a recorded one counts only if its program's name still starts
    // with "frpc".
    const bool recordedFrpc =
        contains(recorded, p.PID) && util::toLower(platform::baseName(p.Path)).starts_with("frpc");
    // Catches a client whose executable path can't be read or no longer matches, by the program
    // and folder in its command line.
    const bool namedInArgs = p.Args.contains(bin) && p.Args.contains(dir);
    if (sameBin || recordedFrpc || namedInArgs) picked.push_back(p.PID);
  }
  return picked;
}

}  // namespace tunnel
