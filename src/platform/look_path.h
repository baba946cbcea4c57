#pragma once

#include <optional>
#include <string>

namespace platform {

// The full path of the executable name on the PATH, as a shell would find
// it; entries that are not absolute are passed over, so a folder such as
// "." never lends a program.
std::optional<std::string> lookPath(const std::string& name);

}  // namespace platform
