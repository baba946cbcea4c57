// The window's front-end files as the program carries them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace app::window {

struct EmbeddedFile {
  std::string_view bytes;
  std::string_view contentType;
};

// Paths are relative and use "/", e.g. "web/index.html".
using FileTree = std::map<std::string, EmbeddedFile, std::less<>>;

// The files built into this program; empty when it was built without the
// front end.
const FileTree& builtInFiles();

// The content type a file is served with, from its extension. Scripts and
// style sheets must get theirs exactly: the window sends "nosniff".
std::string_view contentTypeFor(std::string_view path);

}  // namespace app::window
