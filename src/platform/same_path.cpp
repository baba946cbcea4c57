/*
 * Compares two paths by their resolved, cleaned text.
 */
#include "platform/same_path.h"

#include <stdlib.h>

#include <memory>

#include "platform/clean_path.h"

namespace platform {
namespace {

std::string resolved(const std::string& path) {
  // Given nullptr, realpath allocates its result with malloc, so the pointer must be released with
  // free.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return cleanPath(real ? std::string(real.get()) : path);
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) { return resolved(a) == resolved(b); }

}  // namespace platform
