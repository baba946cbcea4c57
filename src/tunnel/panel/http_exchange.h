// One HTTP exchange through libcurl, with the certificate policy of the
// panel API: the system's roots, or a pinned leaf fingerprint.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tunnel/panel/api.h"

namespace tunnel {

class ConnectionPool;

struct HTTPRequest {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::string pin;  // SHA-256 of the expected leaf, hex in any case; empty: system roots
  std::stop_token stop;  // asked: the exchange ends at once, as "stopped"
  Progress progress;     // told how a 200 answer's body comes
  // Keeps the connection for later calls; null: it closes with this call.
  ConnectionPool* pool = nullptr;
};

struct HTTPExchange {
  int status = 0;
  std::string statusLine;
  std::string location;
  std::optional<std::string> failure;          // no answer at all
  std::optional<std::string> bodyFailure;      // the body broke off
  std::optional<std::string> untrustedFP;      // the system's verification failed
};

// Reads the system's roots now, so that the first connection of a burst of
// calls doesn't wait on them; calls made meanwhile wait for the same read.
void readSystemRoots();

// Redirect answers are not followed and their bodies are not passed to sink.
HTTPExchange performHTTP(const HTTPRequest& req, std::chrono::steady_clock::time_point deadline,
                         const BodySink& sink);

}  // namespace tunnel
