/*
 * Serialises JSON with the library, then escapes the finished text in one pass. Both jsonText
 * overloads share the dump template, so ordered and sorted objects get the same escaping.
 */
#include "util/json_text.h"

namespace util {
namespace {

// Outside strings the encoder never writes these characters, so escaping
// them in the finished text only touches string contents.
std::string escapeForHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips two of the three bytes of U+2028 or U+2029 (E2 80 A8 or A9); the loop's own step
      // passes the third.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <class Json>
std::string dump(const Json& value, int indent) {
  // The library takes -1 as compact, while 0 would still break lines. Without the replace handler,
  // invalid UTF-8 would make dump throw.
  return escapeForHTML(value.dump(indent > 0 ? indent : -1, ' ', false,
                                  nlohmann::detail::error_handler_t::replace));
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value, int indent) { return dump(value, indent); }
std::string jsonText(const nlohmann::json& value, int indent) { return dump(value, indent); }

}  // namespace util
