// Text from outside (a visitor's path, a server's message) made safe to
// print on a terminal: a control character there could clear the screen,
// retitle the window or fake a line of output.
#pragma once

#include <string>
#include <string_view>

namespace util {

// C0 controls, DEL, U+0080 to U+009F, the bidirectional overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) and bytes that aren't
// UTF-8 written as visible escapes: \x1b, \u009b, \u202e, \xff. Line breaks
// stay when `keepLines` is set.
std::string terminalText(std::string_view s, bool keepLines = false);

// The same characters percent-encoded, as they would stand in a URL: %1B,
// %C2%9B, %E2%80%AE, %FF.
std::string terminalPath(std::string_view s);

}  // namespace util
