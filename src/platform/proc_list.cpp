/*
 * Builds a process list by walking the numbered folders of a tree laid out as /proc is. The folder
 * names are gathered and sorted first, then stat, exe and cmdline are read for each name that
 * parses as a number. A part that can't be read leaves its field at the default; a numbered entry
 * is dropped only when its stat shows a zombie.
 */
#include "platform/proc_list.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <optional>

#include "platform/clean_path.h"
#include "platform/read_file.h"
#include "util/strings.h"

namespace platform {
namespace {

std::optional<int> parsePid(std::string_view text) {
  const auto n = util::parseInt(text);
  // The range is checked before the cast, so a number too big for int is refused instead of
  // turning into another id.
  if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Reads the state and parent from a stat line. The command name before
// them may hold spaces and parentheses, so the fields start after the last
// ")". Returns false for a zombie, which is gone but for its exit status.
bool readStat(const std::string& stat, Proc& proc) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close == 0) return true;
  // From "10 (we) (ird) )) S 77 10" this leaves " S 77 10": f[0] is the state "S", f[1] the parent
  // "77".
  const auto f = fields(std::string_view(stat).substr(close + 1));
  if (!f.empty() && f[0] == "Z") return false;
  if (f.size() > 1) proc.PPID = parsePid(f[1]).value_or(0);
  return true;
}

}  // namespace

std::vector<Proc> listProcsIn(const std::string& procRoot) {
  std::vector<std::string> names;
  DIR* d = ::opendir(procRoot.c_str());
  if (d == nullptr) return {};
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());

  std::vector<Proc> procs;
  for (const auto& name : names) {
    const auto pid = parsePid(name);
    if (!pid) continue;
    const std::string base = procRoot + "/" + name + "/";
    Proc proc;
    proc.PID = *pid;
    if (auto stat = readFile(base + "stat"); stat && !readStat(*stat, proc)) continue;
    // With an error_code a failed read_symlink gives an empty path instead of throwing.
    std::error_code ec;
    proc.Path = std::filesystem::read_symlink(base + "exe", ec).string();
    proc.Name = baseName(proc.Path);
    if (auto cmdline = readFile(base + "cmdline")) {
      // The kernel ends each argument with a NUL; the one after the last becomes a space that
      // trimSpace removes.
      std::replace(cmdline->begin(), cmdline->end(), '\0', ' ');
      proc.Args = std::string(util::trimSpace(*cmdline));
    }
    procs.push_back(std::move(proc));
  }
  return procs;
}

std::vector<Proc> ListProcs() { return listProcsIn("/proc"); }

}  // namespace platform
