// Requests to a tunnel server's API: headers, certificate policy, redirect
// policy and the JSON envelope.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

using Query = std::map<std::string, std::vector<std::string>>;

struct Response {
  int status = 0;
  std::string statusLine;  // code and reason phrase, "404 Not Found"
  // Set when the body broke off after the headers had arrived.
  std::optional<util::Error> bodyError;
};

// Receives the answer's status and its body in pieces; returning false stops
// reading (not an error).
using BodySink = std::function<bool(int status, std::string_view chunk)>;

// Told, often and on the calling thread, how much of a 200 answer's body has
// come and how long it says it is (none when it doesn't); must not block.
using Progress = std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;

// Sends method path (relative to the server's API base) and streams the
// answer's body into sink, whatever the status code.
// A stop asked for through `stop` ends it at once with an error.
[[nodiscard]] util::Result<Response> Call(const Server& server, std::string_view method, std::string_view path,
                                          Query query, const std::optional<std::string>& body,
                                          std::chrono::seconds limit, const BodySink& sink,
                                          std::stop_token stop = {}, const Progress& progress = {});

// Sends in as JSON (when given) and returns the envelope's data; a stop
// asked for through `stop` ends it at once with an error.
[[nodiscard]] util::Result<nlohmann::json> CallJSON(const Server& server, std::string_view method,
                                                    std::string_view path, Query query = {},
                                                    const std::optional<nlohmann::ordered_json>& in = std::nullopt,
                                                    std::stop_token stop = {});

// The data of a JSON answer's envelope {"ok", "error", "data"}; the
// envelope's error, or the status line, when it isn't ok.
[[nodiscard]] util::Result<nlohmann::json> decodeEnvelope(std::string_view answer, int status,
                                                          const std::string& statusLine);

// The inner step of Call, given the finished URL without query.
[[nodiscard]] util::Result<Response> send(const Server& server, std::string_view method, const std::string& url,
                                          const Query& query, const std::optional<std::string>& body,
                                          std::chrono::seconds limit, const BodySink& sink,
                                          std::stop_token stop = {}, const Progress& progress = {});

// Largest JSON answer read.
inline constexpr std::size_t maxJSONAnswer = 16u << 20;

}  // namespace tunnel
