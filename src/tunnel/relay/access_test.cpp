/*
 * Pins down how a share's password and visitor limits behave: credentials read from a header,
 * hashes written as text and read back, passwords blanked in a request head, address ranges, and
 * the memory of guesses and good logins. The memory tests pass in their own times, counted from
 * one starting instant, so a minute's pause is tested without waiting for it. A check is announced
 * with checking and ended with doneChecking, while a wrong guess is reported separately.
 */
#include "tunnel/relay/access.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace tunnel {
namespace {

TEST(BasicCredentials, ReadsTheSchemeInAnyCaseAndAPasswordWithColons) {
  const auto basic = [](std::string_view userPass) { return "Basic " + util::base64(userPass); };
  // The first colon ends the user name, so ":a:b:c" gives an empty user and the password "a:b:c".
  // A value without a colon gives no credentials at all, rather than a user with an empty
  // password.
  const struct {
    std::string value;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {basic("ann:s3cret"), std::pair{"ann", "s3cret"}},
      {"bAsIc   " + util::base64("ann:s3cret") + "  ", std::pair{"ann", "s3cret"}},
      {basic(":a:b:c"), std::pair{"", "a:b:c"}},
      {basic("jürgen:pässwörd✓"), std::pair{"jürgen", "pässwörd✓"}},
      {basic("no colon"), std::nullopt},
      {"Basic not*base64", std::nullopt},
      {"Bearer " + util::base64("ann:s3cret"), std::nullopt},
      {"Basic", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = basicCredentials(c.value);
    // Stops here on a mismatch, since the lines below dereference want whenever got holds
    // something.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.value;
    if (got) {
      EXPECT_EQ(got->user, c.want->first) << c.value;
      EXPECT_EQ(got->password, c.want->second) << c.value;
    }
  }
}

TEST(PasswordHash, MatchesOnlyItsPasswordAndKeepsNoTraceOfIt) {
  const auto hash = hashPassword("pässwörd:1");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "pässwörd:1"));
  // Near misses count as wrong: a password is neither trimmed nor compared without regard to case.
  for (const std::string_view wrong : {"pässwörd:2", "", "pässwörd:1 ", "PÄSSWÖRD:1"}) {
    EXPECT_FALSE(passwordMatches(*hash, wrong)) << wrong;
  }
  const std::string text = passwordText(*hash);
  EXPECT_TRUE(text.starts_with("scrypt$"));
  EXPECT_EQ(text.find("pässwörd"), std::string::npos);
  EXPECT_EQ(passwordFromText(text), hash);
  // The same password salted afresh is another hash.
  EXPECT_NE(hashPassword("pässwörd:1")->key, hash->key);
  EXPECT_FALSE(hashPassword(""));
  // The last entry is a real hash text short of its final four characters: a truncated hash must
  // be refused, not read as a shorter one.
  for (const std::string& bad :
       {std::string(), std::string("scrypt$"), std::string("scrypt$AAAA$AAAA"), std::string("md5$x$y"),
        text.substr(0, text.size() - 4)}) {
    EXPECT_FALSE(passwordFromText(bad)) << bad;
  }
}

TEST(HideAuthorization, HidesEveryAuthorizationValueAndNothingElse) {
  // The second Authorization field has no space after its colon, and the field between the two
  // merely contains the word in its name. Names keep the case they came in.
  std::string head =
      "GET / HTTP/1.1\r\nHost: a\r\nauthorization: Basic YW5uOnMzY3JldA==\r\nX-Authorization-Note: kept\r\n"
      "AUTHORIZATION:Basic Zm9v\r\n\r\n";
  hideAuthorization(head);
  EXPECT_EQ(head,
            "GET / HTTP/1.1\r\nHost: a\r\nauthorization: [hidden]\r\nX-Authorization-Note: kept\r\n"
            "AUTHORIZATION: [hidden]\r\n\r\n");
}

TEST(AllowList, HoldsAddressesInItsRangesOverIPv4AndIPv6) {
  std::vector<AddressRange> ranges;
  for (const char* text : {"203.0.113.0/24", "198.51.100.7", "2001:db8:1::/48", "10.0.0.0/0"}) {
    const auto r = parseRange(text);
    ASSERT_TRUE(r) << text;
    if (std::string_view(text) != "10.0.0.0/0") ranges.push_back(*r);
  }
  const std::pair<const char*, bool> cases[] = {
      {"203.0.113.9", true},      {"203.0.114.9", false},      {"198.51.100.7", true},
      {"198.51.100.8", false},    {"2001:db8:1:ff::1", true},  {"2001:db8:2::1", false},
      {"::ffff:203.0.113.9", true}, {"", false},              {"not an address", false},
  };
  for (const auto& [visitor, in] : cases) EXPECT_EQ(allowed(ranges, visitor), in) << visitor;
  EXPECT_TRUE(allowed({*parseRange("0.0.0.0/0")}, "192.0.2.1"));
  EXPECT_FALSE(allowed({*parseRange("0.0.0.0/0")}, "2001:db8::1"));
  EXPECT_TRUE(allowed({*parseRange("::/0")}, "2001:db8::1"));
  for (const char* bad : {"", "203.0.113.0/33", "2001:db8::/129", "203.0.113.0/", "203.0.113.0/2x", "host.test",
                          "203.0.113.0/-1"}) {
    const auto r = parseRange(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "\"" + std::string(bad) +
                                     "\" isn't an address range: use one like 203.0.113.0/24 or 2001:db8::/32");
  }
}

TEST(AccessMemory, TenWrongGuessesInAMinutePauseThatVisitorForAMinute) {
  AccessMemory memory;
  const auto t0 = AccessMemory::Clock::now();
  for (int i = 0; i < AccessMemory::kGuesses - 1; ++i) memory.guessedWrong("203.0.113.9", t0);
  EXPECT_FALSE(memory.paused("203.0.113.9", t0));
  // This tenth guess comes 59 seconds after the others, still within their minute. The pause
  // counts from it, not from the first: it holds at second 60 and is over by 120.
  memory.guessedWrong("203.0.113.9", t0 + std::chrono::seconds(59));
  EXPECT_TRUE(memory.paused("203.0.113.9", t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(memory.paused("198.51.100.7", t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(memory.paused("203.0.113.9", t0 + std::chrono::seconds(120)));
  // Spread over more than a minute, guesses don't add up.
  AccessMemory slow;
  // Guesses 7 seconds apart put at most nine into any minute (0, 7, ... 56), one short of the
  // limit.
  for (int i = 0; i < 3 * AccessMemory::kGuesses; ++i) slow.guessedWrong("v", t0 + std::chrono::seconds(7 * i));
  EXPECT_FALSE(slow.paused("v", t0 + std::chrono::seconds(7 * 30)));
}

// A flood of addresses past the bound makes room by forgetting the oldest
// guessers that aren't paused: nobody new is locked out by it.
TEST(AccessMemory, AFloodOfVisitorsLocksNobodyNewOut) {
  AccessMemory memory;
  const auto t0 = AccessMemory::Clock::now();
  for (int i = 0; i < AccessMemory::kGuesses; ++i) memory.guessedWrong("guesser", t0);
  // Each of these visitors guesses once, so none is paused and any may be forgotten. "guesser"
  // came a second earlier and is the oldest: only its pause keeps it.
  for (std::size_t i = 0; i < AccessMemory::kVisitors + AccessMemory::kGuesses; ++i) {
    memory.guessedWrong("v" + std::to_string(i), t0 + std::chrono::seconds(1));
  }
  EXPECT_FALSE(memory.paused("someone new", t0 + std::chrono::seconds(1)));
  EXPECT_TRUE(memory.mayCheck("someone new", t0 + std::chrono::seconds(1)));
  EXPECT_TRUE(memory.paused("guesser", t0 + std::chrono::seconds(2))) << "a paused visitor is kept";
}

// Checks under way count against a visitor's guesses, at most two at once;
// a check's end frees its place whatever became of the memory meanwhile.
TEST(AccessMemory, ChecksUnderWayCountAsGuesses) {
  AccessMemory memory;
  const auto t0 = AccessMemory::Clock::now();
  const std::string a = memory.tag({"", "a"}), b = memory.tag({"", "b"}), c = memory.tag({"", "c"});
  ASSERT_TRUE(memory.mayCheck("v", t0));
  memory.checking("v", a, t0);
  memory.checking("v", b, t0);
  EXPECT_TRUE(memory.pending(a) && memory.pending(b) && !memory.pending(c));
  EXPECT_FALSE(memory.mayCheck("v", t0)) << "two at once";
  EXPECT_TRUE(memory.mayCheck("w", t0)) << "another visitor";
  memory.doneChecking("v", a);
  EXPECT_FALSE(memory.pending(a));
  for (int i = 0; i < AccessMemory::kGuesses - 1; ++i) memory.guessedWrong("v", t0);
  EXPECT_FALSE(memory.mayCheck("v", t0)) << "9 wrong and 1 under way leave no guess";
  // Ending a check doesn't itself count as a wrong guess: nine stand, so one more check fits.
  memory.doneChecking("v", b);
  EXPECT_TRUE(memory.mayCheck("v", t0));
  memory.doneChecking("v", c);  // never begun: nothing goes below zero
  memory.doneChecking("gone", c);
  EXPECT_TRUE(memory.mayCheck("v", t0));
}

TEST(AccessMemory, RemembersGoodCredentialsByAKeyedTag) {
  AccessMemory memory;
  const std::string good = memory.tag({"ann", "s3cret"});
  EXPECT_FALSE(memory.known(good));
  memory.remember(good);
  EXPECT_TRUE(memory.known(good));
  EXPECT_FALSE(memory.known(memory.tag({"ann", "s3cret "})));
  // The explicit length keeps the NUL inside the user name. Moving characters from password to
  // user must give another tag, even where a NUL might pass for the boundary between them.
  EXPECT_FALSE(memory.known(memory.tag({std::string("ann\0s3", 6), "cret"})));
  EXPECT_EQ(good.find("s3cret"), std::string::npos);
  EXPECT_FALSE(AccessMemory().known(AccessMemory().tag({"ann", "s3cret"}))) << "each memory has its own key";
  // These kKnown newer tags fill the memory on their own, leaving no room for the first.
  for (std::size_t i = 0; i < AccessMemory::kKnown; ++i) memory.remember(memory.tag({"u", std::to_string(i)}));
  EXPECT_FALSE(memory.known(good)) << "the oldest goes past the bound";
}

}  // namespace
}  // namespace tunnel
