/*
 * Walks the PATH from left to right and returns the first absolute entry's file that is not a
 * directory and has an execute bit.
 */
#include "platform/look_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> lookPath(const std::string& name) {
  // A name with a slash would be a path of its own, not something to search for.
  if (name.empty() || name.contains('/')) return std::nullopt;
  const char* path = std::getenv("PATH");
  // An unset PATH acts like an empty one: a single empty entry, passed over.
  std::string_view rest = path ? path : "";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace platform
