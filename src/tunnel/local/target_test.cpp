/*
 * Tests the parsing of typed addresses and the check of a host header. Accepted input is compared
 * through targetText, so those rows cover parser and printer together; refused input is compared
 * by its full message, which also tells which stage refused it. Further cases feed odd bytes and
 * very long text, where only a clean outcome counts.
 */
#include "tunnel/local/target.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

// Each row pairs typed text with its canonical form. The scheme is lower-cased while the host
// keeps its case, a single trailing slash goes, and a path is encoded only when it holds
// characters that can't stand as typed: (x) and %2F stay, a space and é are escaped.
TEST(ParseTarget, CanonicalText) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"8080", "http://localhost:8080"},
      {":8080", "http://localhost:8080"},
      {"+8080", "http://localhost:8080"},
      {"08080", "http://localhost:8080"},
      {"  8080\t", "http://localhost:8080"},
      {"localhost", "http://localhost"},
      {"localhost:3000/app", "http://localhost:3000/app"},
      {"https://localhost:8444/shop/", "https://localhost:8444/shop"},
      {"HTTP://MySite.Test:8080/", "http://MySite.Test:8080"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]"},
      {"192.168.1.20:8080", "http://192.168.1.20:8080"},
      {"http://localhost/a b", "http://localhost/a%20b"},
      {"http://localhost/café", "http://localhost/caf%C3%A9"},
      {"http://localhost/a%2Fb", "http://localhost/a%2Fb"},
      {"http://localhost/(x)", "http://localhost/(x)"},
      {"http://localhost/?", "http://localhost"},
      {"http://localhost/#", "http://localhost"},
      {"http://localhost:8080//", "http://localhost:8080/"},
      // Past the 64-bit range it is no port number but a (numeric) host name.
      {"99999999999999999999", "http://99999999999999999999"},
  };
  for (const auto& c : cases) {
    const auto t = parseTarget(c.in);
    // Ends the test at the first refused row, since the lines below read the target.
    ASSERT_TRUE(t) << c.in << ": " << t.error().message;
    EXPECT_EQ(targetText(*t), c.want) << c.in;
    // The printed text hides a root path, so the rule that a path is at least "/" is checked on
    // its own.
    EXPECT_FALSE(t->path.empty()) << c.in;
  }
}

TEST(ParseTarget, Errors) {
  const std::string local = " isn't a local address: use a port (80) or an address like http://localhost:8080";
  const std::string userMsg = "use the address without a user name, ? or #: for example http://localhost:8080/shop";
  const struct {
    std::string in, want;
  } cases[] = {
      {"", "type the local address of your website, for example 80 or http://localhost:8080"},
      {" \t\n", "type the local address of your website, for example 80 or http://localhost:8080"},
      {"0", "0 is not a port: use 1 to 65535"},
      {"-1", "-1 is not a port: use 1 to 65535"},
      {"70000", "70000 is not a port: use 1 to 65535"},
      {":0", "0 is not a port: use 1 to 65535"},
      {"9223372036854775807", "9223372036854775807 is not a port: use 1 to 65535"},
      {"ftp://localhost", R"("ftp://localhost")" + local},
      {"foo bar", R"("http://foo bar")" + local},
      {"http://", R"("http://")" + local},
      {"http://localhost:abc", R"("http://localhost:abc")" + local},
      {"http://local\x01host", R"("http://local\x01host")" + local},
      {"http://localhost/%zz", R"("http://localhost/%zz")" + local},
      {"http://me@localhost", userMsg},
      {"http://@localhost", userMsg},
      {"localhost:8080/?a=1", userMsg},
      {"localhost/#top", userMsg},
      {"http://my_site.test", R"("my_site.test" isn't a host name)"},
      {"http://localhost:123456", R"("localhost:123456" isn't a host name)"},
      {"http://mysite.test.", R"("mysite.test." isn't a host name)"},
      {"http://[foo]", R"("[foo]" isn't a host name)"},
      {"http://localhost:0", "0 is not a port: use 1 to 65535"},
      {"http://localhost:99999", "99999 is not a port: use 1 to 65535"},
      {"http://[::1]:0", "0 is not a port: use 1 to 65535"},
  };
  for (const auto& c : cases) {
    const auto t = parseTarget(c.in);
    // The message after << is built only when the assertion fails, that is when there is a target
    // to print.
    ASSERT_FALSE(t) << c.in << " parsed as " << targetText(*t);
    EXPECT_EQ(t.error().message, c.want) << c.in;
  }
}

// Either outcome is fine for these inputs; a refusal must still have a message to show.
TEST(ParseTarget, NeverCrashesOnOddInput) {
  // The explicit length of 9 in one of these inputs keeps its zero byte and the x after it, where
  // a plain C string would end at the zero.
  const std::string inputs[] = {std::string(100000, 'a'), std::string(5000, '9'), "\xff\xfe://\x80",
                                std::string("http://\0x", 9), "[", "http://[", "::::", "%", "http://%41"};
  for (const auto& in : inputs) {
    const auto t = parseTarget(in);
    if (!t) {
      EXPECT_FALSE(t.error().message.empty());
    }
  }
}

TEST(CheckHostHeader, AcceptsHostNamesOnly) {
  for (const char* ok : {"", "mysite.test", "MySite.Test", "mysite.test:8080", "127.0.0.1", "a"}) {
    EXPECT_TRUE(checkHostHeader(ok)) << ok;
  }
  for (const char* bad : {"mysite.test.", "-site.test", " mysite.test", "my site", "a..b", "x:123456", "[::1]"}) {
    const auto r = checkHostHeader(bad);
    ASSERT_FALSE(r) << bad;
    // Builds the quoted form by hand, so a row added above must hold nothing that util::quote
    // would escape.
    EXPECT_EQ(r.error().message, std::string("\"") + bad + "\" isn't a host name: use a name like mysite.test");
  }
  // The two sides of the label limit: 64 characters are refused, 63 accepted.
  EXPECT_FALSE(checkHostHeader(std::string(64, 'a') + ".test"));
  EXPECT_TRUE(checkHostHeader(std::string(63, 'a') + ".test"));
}

}  // namespace
}  // namespace tunnel
