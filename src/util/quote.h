#pragma once

#include <string>
#include <string_view>

namespace util {

// Go's strconv.Quote: double quotes, backslash escapes for quotes,
// backslashes and unprintable characters, \x for invalid UTF-8,
// printable Unicode kept as it is.
std::string quote(std::string_view s);

// Decodes one UTF-8 sequence at s[i]: its code point and length; an invalid
// byte gives valid == false and length 1, as Go reads it.
struct Rune {
  char32_t cp;
  int width;
  bool valid;
};
Rune decodeRune(std::string_view s, std::size_t i);

bool isPrint(char32_t cp);

}  // namespace util
