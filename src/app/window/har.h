// A share's kept exchanges as an HTTP Archive (HAR 1.2), for the window's
// export: each request as the visitor sent it and each answer as the
// visitor got it, bodies as kept.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tunnel/relay/exchange_capture.h"

namespace app::window {

// publicURL is the share's link ("https://shop.example"), which the
// requests' URLs start with.
nlohmann::ordered_json harJSON(const std::vector<tunnel::CapturedExchange>& exchanges, std::string_view publicURL);

}  // namespace app::window
