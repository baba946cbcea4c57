// Downloads, checks and installs the frpc executable.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tunnel/client/download_meter.h"
#include "tunnel/client/logf.h"
#include "tunnel/panel/links.h"
#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

// Largest archive, and largest executable, taken from a download.
inline constexpr std::size_t maxFrpcBytes = 200u << 20;

// The message that tells the client is in place.
inline constexpr std::string_view frpcInstalledMessage = "Tunnel client installed.";

// "sharing was stopped": the share was stopped while its client was being
// made ready.
util::Error ErrStopped();

// Installs frpc at bin from the server that serves the link, unless a file is
// already there; pin is the checksum built into the app, or empty. A stop
// ends a download in progress, and nothing is installed. meter, when given,
// follows the download while it runs.
[[nodiscard]] util::Result<std::string> EnsureFrpc(const std::string& bin, const std::string& pin, const Logf& log,
                                                   const Server& server, const Client& client,
                                                   std::stop_token stop = {}, DownloadMeter* meter = nullptr);

// Extracts the first regular file called name (wherever it lies in the tree)
// from a .tar.gz into output; returns its SHA-256 in hex.
[[nodiscard]] util::Result<std::string> untarOne(const std::string& archive, const std::string& name,
                                                 const std::string& output);

// Copies what read gives (0 at the end) into output, a new file with mode
// 0755, and returns its SHA-256 in hex; more than maxFrpcBytes is an error.
[[nodiscard]] util::Result<std::string> writeTo(const std::string& output,
                                                const std::function<util::Result<std::size_t>(char*, std::size_t)>& read);

}  // namespace tunnel
