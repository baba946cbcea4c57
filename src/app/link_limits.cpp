/*
 * Merges the limits asked for now with those remembered as text. Password, allowed addresses and
 * lifetime are settled one by one: what was asked wins, otherwise the saved text is parsed, and
 * text that can't be read stops the share. rememberLimits writes the outcome back as text for the
 * next time.
 */
#include "app/link_limits.h"

#include <charconv>

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace app {

util::Result<LinkLimits> chooseLimits(LimitsAsked asked, const tunnel::Pref& remembered) {
  // With all three given, nothing has to come from the damaged preference. Asking to drop a limit
  // counts as giving it.
  if (remembered.Damaged && !(asked.password && asked.allow && asked.lifetime)) {
    return util::fail("what share.json holds for this address can't all be read, so the password, allowed "
                      "addresses and time limit set before are unknown: give each again, or drop it");
  }
  LinkLimits out;
  if (asked.password) {
    // An empty inner value leaves the password unset on purpose. The reference makes the wipe
    // below reach the typed text itself, not a copy.
    if (auto& typed = *asked.password) {
      // The result is kept and unpacked only after the wipe, so the text is wiped even when
      // hashing fails.
      auto hash = tunnel::hashPassword(*typed);
      OPENSSL_cleanse(typed->data(), typed->size());
      out.access.password = TRY(std::move(hash));
    }
  } else if (!remembered.Password.empty()) {
    out.access.password = tunnel::passwordFromText(remembered.Password);
    if (!out.access.password) {
      return util::fail("the password saved for this address can't be read: set it again, or share without one");
    }
    out.fromBefore = true;
  }
  // An empty list given here replaces the remembered ranges and lets anyone in.
  if (asked.allow) {
    out.access.allow = std::move(*asked.allow);
  } else {
    for (const auto& text : remembered.Allow) {
      auto range = tunnel::parseRange(text);
      if (!range) {
        return util::fail("the allowed addresses saved for this address can't be read (" + range.error().message +
                          "): give them again, or let anyone in");
      }
      out.access.allow.push_back(std::move(*range));
    }
    out.fromBefore = out.fromBefore || !remembered.Allow.empty();
  }
  if (asked.lifetime) {
    out.lifetime = *asked.lifetime;
  } else if (!remembered.For.empty()) {
    auto lifetime = parseLifetime(remembered.For);
    if (!lifetime) {
      return util::fail("the time limit saved for this address can't be read (" + lifetime.error().message +
                        "): set it again, or share until stopped");
    }
    out.lifetime = *lifetime;
    out.fromBefore = true;
  }
  return out;
}

void rememberLimits(tunnel::Pref& pref, const LinkLimits& limits) {
  pref.Password = limits.access.password ? tunnel::passwordText(*limits.access.password) : "";
  pref.Allow = rangeTexts(limits.access.allow);
  pref.For = limits.lifetime ? lifetimeText(*limits.lifetime) : "";
}

std::vector<std::string> rangeTexts(const std::vector<tunnel::AddressRange>& ranges) {
  std::vector<std::string> out;
  for (const auto& range : ranges) out.push_back(range.text);
  return out;
}

util::Result<std::vector<tunnel::AddressRange>> rangesFromText(std::string_view text) {
  constexpr std::string_view kApart = " ,\t\r\n";
  std::vector<tunnel::AddressRange> out;
  for (std::size_t at = text.find_first_not_of(kApart); at != std::string_view::npos;
       at = text.find_first_not_of(kApart, at)) {
    // The last piece has no separator after it, so npos is cut to the end of the text.
    const std::size_t end = std::min(text.find_first_of(kApart, at), text.size());
    out.push_back(TRY(tunnel::parseRange(text.substr(at, end - at))));
    at = end;
  }
  return out;
}

util::Result<std::chrono::seconds> parseLifetime(std::string_view text) {
  const auto bad = [&] { return util::fail(fmt::format("\"{}\" isn't a time: use one like 30m, 2h or 1d", text)); };
  // At most five digits and a unit: 99999 days still fits in seconds without overflow.
  if (text.size() < 2 || text.size() > 6) return bad();
  unsigned count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
  // The digits must reach right up to the unit, so "1.5h" is refused; an unsigned count refuses
  // "-1h".
  if (ec != std::errc() || end != text.data() + text.size() - 1 || count == 0) return bad();
  switch (text.back()) {
    case 's': return std::chrono::seconds(count);
    case 'm': return std::chrono::minutes(count);
    case 'h': return std::chrono::hours(count);
    case 'd': return std::chrono::hours(24) * count;
    default: return bad();
  }
}

// 5400 seconds gives "90m" and 24 hours gives "1d". The count never grows from what parseLifetime
// read, so its result fits the length limit again.
std::string lifetimeText(std::chrono::seconds lifetime) {
  const auto s = lifetime.count();
  if (s % 86400 == 0) return std::to_string(s / 86400) + "d";
  if (s % 3600 == 0) return std::to_string(s / 3600) + "h";
  if (s % 60 == 0) return std::to_string(s / 60) + "m";
  return std::to_string(s) + "s";
}

}  // namespace app
