// Link names: 1 to 32 of a-z, 0-9 and "-", not starting or ending with "-".
#pragma once

#include <string>

#include "util/error.h"

namespace tunnel {

// The name trimmed and lower-cased, or a "tunnel" field error.
[[nodiscard]] util::Result<std::string> CheckName(const std::string& text);
// A valid link name made from any text ("site" when nothing is left).
std::string NameFor(const std::string& text);
// Ten random characters, the first a letter.
std::string randomName();
// The name proposed for a Host header: its first label.
std::string suggestName(const std::string& host);

}  // namespace tunnel
