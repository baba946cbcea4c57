// A captured exchange as the window's inspector reads it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "tunnel/relay/exchange_capture.h"

namespace app::window {

// A header split into its first line and its fields, in order:
// {"line": "GET / HTTP/1.1", "fields": [["Host", "a"], ...]}; null when
// there is none.
nlohmann::ordered_json headJSON(std::string_view head);

// {"base64", "kept", "total", "dropped"}: the kept bytes, how many, how many
// passed, and whether the kept ones made room for newer ones.
nlohmann::ordered_json bodyJSON(const tunnel::CapturedBody& body);

// seq, time, started, method, target, visitor, status, ms, replay, and request and
// response, each with both heads and its body; the request also says
// whether a head of it was cut.
nlohmann::ordered_json exchangeJSON(const tunnel::CapturedExchange& x);

}  // namespace app::window
