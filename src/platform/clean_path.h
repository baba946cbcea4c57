#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The shortest lexically equivalent path, by Go's filepath.Clean rules:
// repeated separators, "." elements and ".." with what they cancel are
// removed; ".." at the root stays the root; an empty result is ".".
std::string cleanPath(std::string_view path);

// The non-empty elements joined by separators, then cleaned; empty when
// every element is empty (Go's filepath.Join).
std::string joinPath(std::initializer_list<std::string_view> elements);

// Everything after the last separator, ignoring trailing ones; "." for an
// empty path and "/" for a path of separators only (Go's filepath.Base).
std::string baseName(std::string_view path);

// Everything but the last element, cleaned; "." when there is no separator
// (Go's filepath.Dir).
std::string dirName(std::string_view path);

}  // namespace platform
