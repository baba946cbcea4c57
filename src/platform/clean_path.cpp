/*
 * Path handling on text alone: the file system is never asked, so symbolic links are not resolved.
 * cleanPath does the main work in one pass, appending elements to its output and cutting them off
 * again at "..", and joinPath and dirName finish by calling it.
 */
#include "platform/clean_path.h"

namespace platform {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  std::size_t r = 0;
  // Length of out that a ".." may not remove: the root, or leading ".." elements.
  std::size_t dotdot = 0;
  if (rooted) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // Reading path[r + 1] in this condition stays in range, because the branch before took a "."
      // that ends the path.
      r += 2;
      if (out.size() > dotdot) {
        // Cuts back to the last separator: "/a/b" has w go from 3 to 2, which leaves "/a".
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out.append(2, '.');
        // Later ".." elements must not cancel this one: "../.." sets dotdot to 2, then to 5.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // cleanPath would turn the empty text into ".".
  return joined.empty() ? joined : cleanPath(joined);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 0 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string dirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // The slash is kept so that "/settings.json" yields "/" and not an empty path.
  return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

}  // namespace platform
