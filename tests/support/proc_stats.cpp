/*
 * Reads figures about processes and threads from the text under /proc, afresh on each call, and
 * changes a descriptor limit through prlimit. The two memory readers share one search of the
 * status file, which throws when the line isn't there, as when the process is gone.
 */
#include "support/proc_stats.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

// For a line such as "VmRSS:    1234 kB" the text after the name goes to stol, which skips the
// blanks and stops at the unit, giving 1234.
long statusKiB(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name)) return std::stol(line.substr(name.size()));
  }
  throw std::runtime_error("no " + std::string(name));
}

}  // namespace

long peakKiB(pid_t pid) { return statusKiB(pid, "VmHWM:"); }

long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }

int descriptors(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) throw std::runtime_error("no /proc fd folder");
  // Names that begin with a dot are left out, which drops "." and "..". Asked about this very
  // process, the count includes the descriptor opendir holds.
  int count = 0;
  while (const dirent* e = ::readdir(dir)) count += e->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis; utime and stime are
  // the 14th and 15th of the line.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The first word after the parenthesis is field 3, so counting starts there.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Both times are in clock ticks: at 100 ticks a second, 250 ticks make 2.5.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state is the first field after the command's closing parenthesis.
  const auto end = text.rfind(')');
  // Only 'S', the interruptible sleep, counts. For a thread that has ended the text is empty and
  // the answer is false.
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

void limitDescriptors(pid_t pid, long limit) {
  rlimit r{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &r) != 0) throw std::runtime_error("prlimit failed");
  r.rlim_cur = static_cast<rlim_t>(limit);
  // The soft limit may not pass the hard one, so the hard one rises with it when needed. The
  // kernel allows that only to a privileged caller; otherwise the next call fails and this throws.
  // A lower limit leaves the hard one alone.
  if (r.rlim_max < r.rlim_cur) r.rlim_max = r.rlim_cur;
  if (::prlimit(pid, RLIMIT_NOFILE, &r, nullptr) != 0) throw std::runtime_error("prlimit failed");
}

}  // namespace testing_support
