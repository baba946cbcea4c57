// Who may open a link and for how long: as the user asks for it, and as the
// link's preference keeps it for the next time the address is shared.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/prefs.h"
#include "tunnel/relay/access.h"
#include "util/error.h"

namespace app {

struct LinkLimits {
  tunnel::Access access{};
  std::optional<std::chrono::seconds> lifetime{};  // none: until stopped
  // Some of it was set the last time the address was shared.
  bool fromBefore = false;
  bool operator==(const LinkLimits&) const = default;
};

// What the user asked for each of the three; none keeps what was set the
// last time the address was shared.
struct LimitsAsked {
  std::optional<std::optional<std::string>> password;           // inner none: no password
  std::optional<std::vector<tunnel::AddressRange>> allow;       // empty: anyone
  std::optional<std::optional<std::chrono::seconds>> lifetime;  // inner none: until stopped
};

// The limits asked for, the rest as remembered. Something remembered that
// can't be read back (or a damaged preference) is an error, never a link
// open to anyone; a new password is hashed and its text wiped.
[[nodiscard]] util::Result<LinkLimits> chooseLimits(LimitsAsked asked, const tunnel::Pref& remembered);
// Writes limits into the preference that remembers them.
void rememberLimits(tunnel::Pref& pref, const LinkLimits& limits);

// The ranges as they were given.
std::vector<std::string> rangeTexts(const std::vector<tunnel::AddressRange>& ranges);
// Address ranges written in one text, apart by spaces or commas.
[[nodiscard]] util::Result<std::vector<tunnel::AddressRange>> rangesFromText(std::string_view text);

// "30m", "2h", "1d": how long a share lasts.
[[nodiscard]] util::Result<std::chrono::seconds> parseLifetime(std::string_view text);
// The same, in the largest unit that holds it whole.
std::string lifetimeText(std::chrono::seconds lifetime);

}  // namespace app
