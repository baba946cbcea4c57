/*
 * Checks both escaped forms of the same inputs side by side, then the option that keeps line
 * breaks.
 */
#include "util/terminal_text.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(TerminalText, ControlsBecomeVisibleEscapes) {
  // Sequences that look like UTF-8 but aren't valid, the overlong C0 AF and the surrogate ED A0
  // 80, are escaped one byte at a time.
  const struct {
    std::string in, text, path;
  } cases[] = {
      {"/shop?item=1", "/shop?item=1", "/shop?item=1"},
      {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
      {"\x1b[2J", "\\x1b[2J", "%1B[2J"},
      {"a\tb\r\nc\x7f", "a\\x09b\\x0d\\x0ac\\x7f", "a%09b%0D%0Ac%7F"},
      {"\u009b2J\u009d0;title\u009c", "\\u009b2J\\u009d0;title\\u009c", "%C2%9B2J%C2%9D0;title%C2%9C"},
      {"\u202egnp.exe\u2066x\u2069", "\\u202egnp.exe\\u2066x\\u2069", "%E2%80%AEgnp.exe%E2%81%A6x%E2%81%A9"},
      {"\xff\xc0\xaf\xed\xa0\x80ok", "\\xff\\xc0\\xaf\\xed\\xa0\\x80ok", "%FF%C0%AF%ED%A0%80ok"},
      {"\xe2\x80", "\\xe2\\x80", "%E2%80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalText(c.in), c.text) << c.in;
    EXPECT_EQ(terminalPath(c.in), c.path) << c.in;
  }
  // Only the line feed is spared; the escape byte later in the text is still rewritten.
  EXPECT_EQ(terminalText("one\ntwo\x1b", true), "one\ntwo\\x1b");
}

}  // namespace
}  // namespace util
