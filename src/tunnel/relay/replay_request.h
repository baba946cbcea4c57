// A request edited in the window before it goes to the local site again:
// checked so that no edit can turn into a second request or reach
// anywhere but the share's own site.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tunnel {

// "METHOD target HTTP/1.1", then each "Name: value" field, then the blank
// line; the body's framing is Relay::replay's to add. Refuses a method that
// is no token, a target that isn't a path ("/" first, no spaces or
// controls), and a field whose name is no token or whose value holds a line
// break or a control.
[[nodiscard]] util::Result<std::string> replayHead(std::string_view method, std::string_view target,
                                                   const std::vector<std::string>& fields);

}  // namespace tunnel
