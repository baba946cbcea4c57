#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace util {

// JSON text as Go's encoder writes it: indent 0 means compact, otherwise
// that many spaces per level; no final line break; <, >, &, U+2028 and
// U+2029 escaped; invalid UTF-8 replaced with U+FFFD.
std::string jsonText(const nlohmann::ordered_json& value, int indent = 0);
std::string jsonText(const nlohmann::json& value, int indent = 0);

}  // namespace util
