// The switches that make the stand-in world misbehave on purpose. Tests flip
// them through the admin endpoint with a JSON merge patch of this record.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace standin::world {

struct Faults {
  // Panel API.
  bool tunnelsOff = false;         // Info/Endpoint `enabled` false
  int limit = 5;                   // links per token or device key
  std::string listError;           // list calls answer ok:false with this text
  bool html502 = false;            // every JSON call answers an HTML page with 502
  bool emptyError = false;         // every JSON call answers ok:false with an empty error, status 500
  bool emptyObject = false;        // every JSON call answers {} with status 200
  int jsonStatus = 0;              // when set, every JSON answer carries this status instead
  std::string redirect;            // "", "same" (redirectCount times), "other_host", "to_http"
  int redirectCount = 1;
  bool selfSigned = false;         // the API presents a self-signed certificate
  bool meRefused = false;          // /me refuses every token
  std::string meData;              // "", or what /me answers instead of an object: "list", "text"
  std::string settingsError;       // client settings answer ok:false with this text
  bool omitKey = false;            // client settings without `key`
  bool omitAuthToken = false;      // client settings without `auth_token`
  bool wrongAuthToken = false;     // client settings with an `auth_token` the service doesn't take
  bool badLinkUrl = false;         // link URLs start with http://
  bool badTunnelPort = false;      // client settings with server_port 2^32 + 7000
  bool omitCreatedAt = false;      // links without `created_at`
  bool loopbackServerAddr = false; // client settings with server_addr 127.0.0.1
  std::string tlsCa = "pem";       // "pem" (the authority's), "public", "none"
  std::string endpoint = "same";   // "same", "other" (edge.<server_addr>), "bad_host", "none"
  std::string download = "ok";     // "ok", "missing" (404 text), "damaged" (bad gzip), "no_frpc",
                                   // "hold" (a part of it, then nothing more), "slow" (in pieces
                                   // over download_ms), "slow_unsized" (so, in chunks without a size)
  int downloadMs = 3000;           // how long a slow download takes
  std::string checksum = "right";  // "right", "wrong", "none" (published sha256)
  // Tunnel service.
  bool refuseFirstLogin = false;   // a link's first login gets "unknown or removed tunnel key"
  std::string refuseLogin;         // every login is refused with this text (the panel's plugin)
  std::string service = "up";      // "up", "refuse" (connection refused), "silent" (accepts, never answers),
                                   // "hold" (accepts, answers once switched back)
  std::string nameInUse;           // "", "conflict" (router config conflict), "exists" (proxy [..] already exists)
};

nlohmann::json toJson(const Faults& faults);

// Applies a merge patch; unknown keys and values are refused, so a typo in a
// test fails loudly instead of switching nothing.
[[nodiscard]] std::expected<Faults, std::string> patched(const Faults& current, const nlohmann::json& patch);

}  // namespace standin::world
