/*
 * Checks how the limits of a share are put together from what is asked now and what a saved Pref
 * holds, and how they are written back into a Pref. Each test builds these values in memory and
 * calls chooseLimits() or rememberLimits(). In a LimitsAsked, a field left unset means not asked,
 * while one set to an empty value means drop that limit. The text forms of ranges and lifetimes
 * are checked on their own at the end.
 */
#include "app/link_limits.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Made on first use and then kept, so remembered() and the test that compares hashes see one and
// the same value.
const tunnel::PasswordHash& savedHash() {
  static const tunnel::PasswordHash hash = tunnel::hashPassword("old secret").value();
  return hash;
}

tunnel::Pref remembered() {
  return tunnel::Pref{.Via = "larkvee",
                      .Password = tunnel::passwordText(savedHash()),
                      .Allow = {"203.0.113.0/24", "2001:db8::/32"},
                      .For = "8h"};
}

TEST(LinkLimits, WhatIsAskedWinsOverWhatWasSetBefore) {
  // Nothing asked: the link is as it was the last time.
  auto before = chooseLimits({}, remembered());
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(before->access.password, savedHash());
  ASSERT_EQ(before->access.allow.size(), 2u);
  EXPECT_EQ(before->access.allow[1].text, "2001:db8::/32");
  EXPECT_EQ(before->lifetime, hours(8));
  EXPECT_TRUE(before->fromBefore);

  // Each dropped on its own.
  LimitsAsked none;
  // emplace() without a value sets the field but leaves its content empty, which asks for no
  // password. Leaving the field unset would bring the saved password back.
  none.password.emplace();
  none.allow.emplace();
  none.lifetime.emplace();
  auto open = chooseLimits(std::move(none), remembered());
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, LinkLimits{});

  // A new password is hashed; the rest as before.
  LimitsAsked fresh;
  fresh.password.emplace(std::string("new: sécret"));
  auto changed = chooseLimits(std::move(fresh), remembered());
  ASSERT_TRUE(changed);
  ASSERT_TRUE(changed->access.password);
  // Checked by matching words against the hash, both ways: the new ones must pass and the saved
  // ones must not.
  EXPECT_TRUE(tunnel::passwordMatches(*changed->access.password, "new: sécret"));
  EXPECT_FALSE(tunnel::passwordMatches(*changed->access.password, "old secret"));
  EXPECT_EQ(changed->lifetime, hours(8));

  // Nothing remembered, nothing asked: anyone, until stopped.
  auto nothing = chooseLimits({}, tunnel::Pref{});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, LinkLimits{});
}

TEST(LinkLimits, RememberedAsTheyAreReadBack) {
  LinkLimits limits = chooseLimits({}, remembered()).value();
  tunnel::Pref pref;
  rememberLimits(pref, limits);
  EXPECT_EQ(pref.Password, remembered().Password);
  EXPECT_EQ(pref.Allow, remembered().Allow);
  EXPECT_EQ(pref.For, "8h");
  // pref still holds the password, ranges and 8h from the first call, so this shows that default
  // limits clear the old values and don't just leave them alone.
  rememberLimits(pref, LinkLimits{});
  EXPECT_EQ(pref.Password, "");
  EXPECT_TRUE(pref.Allow.empty());
  EXPECT_EQ(pref.For, "");
}

// A saved limit that can't be read back never opens the link to anyone.
TEST(LinkLimits, DamagedSavedLimitsAreRefused) {
  // Each case damages a single field and leaves the others at their defaults, so the message can
  // only be about that field.
  struct Case {
    tunnel::Pref pref;
    std::string error;
  };
  for (const auto& c : {
           Case{{.Password = "scrypt$nope"},
                "the password saved for this address can't be read: set it again, or share without one"},
           Case{{.Allow = {"10.0.0.0/8", "10.0.0.0/99"}},
                "the allowed addresses saved for this address can't be read (\"10.0.0.0/99\" isn't an address "
                "range: use one like 203.0.113.0/24 or 2001:db8::/32): give them again, or let anyone in"},
           Case{{.For = "soon"},
                "the time limit saved for this address can't be read (\"soon\" isn't a time: use one like 30m, 2h "
                "or 1d): set it again, or share until stopped"},
       }) {
    const auto got = chooseLimits({}, c.pref);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
  // A damaged entry, or a file that can't be read: unknown unless all three are given anew.
  tunnel::Pref damaged = remembered();
  damaged.Damaged = true;
  // The lifetime isn't asked about, so that one limit would still have to come from the damaged
  // entry, and the choice is refused.
  LimitsAsked some;
  some.password.emplace();
  some.allow.emplace();
  const auto unknown = chooseLimits(some, damaged);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "what share.json holds for this address can't all be read, so the password, allowed addresses and time "
            "limit set before are unknown: give each again, or drop it");
  // Now nothing is needed from the entry any more, so the choice goes through although Damaged is
  // still set.
  some.lifetime.emplace(std::chrono::hours(1));
  const auto given = chooseLimits(some, damaged);
  ASSERT_TRUE(given);
  EXPECT_FALSE(given->access.password);
  EXPECT_EQ(given->lifetime, hours(1));
}

TEST(LinkLimits, RangesApartBySpacesOrCommas) {
  // Mixes a comma with a space, a newline and a comma at the end; the last one adds no empty
  // fourth range.
  const auto ranges = rangesFromText(" 203.0.113.0/24, 2001:db8::/32\n10.0.0.1 ,");
  ASSERT_TRUE(ranges);
  ASSERT_EQ(ranges->size(), 3u);
  EXPECT_EQ((*ranges)[2].text, "10.0.0.1");
  EXPECT_TRUE(rangesFromText("  ").value().empty());
  // One word that isn't an address fails the whole text, even after a good one.
  EXPECT_FALSE(rangesFromText("10.0.0.1 localhost"));
}

TEST(LinkLimits, TimesWrittenInTheirLargestWholeUnit) {
  // 90 seconds are no whole number of minutes and 90 minutes no whole number of hours, so both
  // keep the smaller unit, while 48 hours become 2d.
  for (const auto& [lifetime, text] : std::initializer_list<std::pair<seconds, std::string>>{
           {seconds(90), "90s"}, {minutes(30), "30m"}, {minutes(90), "90m"}, {hours(2), "2h"}, {hours(48), "2d"}}) {
    EXPECT_EQ(lifetimeText(lifetime), text);
    EXPECT_EQ(parseLifetime(text).value(), lifetime);
  }
}

}  // namespace
}  // namespace app
