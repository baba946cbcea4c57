// Small text helpers with Go's semantics where the messages depend on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Removes ASCII and Unicode white space from both ends (Go's strings.TrimSpace).
std::string_view trimSpace(std::string_view s);

// ASCII lower case; other bytes unchanged.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// The five characters that mean something in HTML as entities, as Go's
// html.EscapeString writes them.
std::string htmlEscape(std::string_view s);

// Decimal with an optional sign, within the 64-bit range (Go's strconv.Atoi).
std::optional<std::int64_t> parseInt(std::string_view s);

}  // namespace util
