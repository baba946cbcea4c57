// Link preparation: from "share local port P as link L on server S" to a
// verified frpc, its configuration, and the client's first start.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "tunnel/client/download_meter.h"
#include "tunnel/client/logf.h"
#include "tunnel/client/process.h"
#include "tunnel/panel/links.h"
#include "tunnel/panel/panel_answers.h"
#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

struct Setup {
  Server server;
  std::string Name;     // the link name, already checked
  int LocalPort = 0;    // the relay's port on 127.0.0.1
  std::string Dir;      // the tunnels directory
  std::string Bin;      // where frpc is installed
  std::string Pin;      // frpc's checksum built into the app, or empty
  Logf Log;
  std::stop_token stop;  // the share's: ends a download in progress
  DownloadMeter* meter = nullptr;  // the share's: follows a download in progress
};

struct Prepared {
  Client client;  // with the public tunnel's endpoint put in
  std::string LinkHost;
  std::string Bin;
  std::string ConfigPath;
  bool Created = false;  // this preparation made the link
};

// answers: the panel's first answers when already asked for (null: asked
// here); they end with the preparation, and so do its connections.
[[nodiscard]] util::Result<Prepared> Prepare(const Setup& setup, std::unique_ptr<PanelAnswers> answers = nullptr);

// Starts frpc and waits until it is ready; on failure the message is the
// client's last error line or the failure's text, and the client is stopped.
using StartFn = std::function<Readiness(const std::string& bin, const std::string& config)>;

[[nodiscard]] util::Result<Prepared> Connect(const Setup& setup, const StartFn& start,
                                             const std::function<bool()>& stopped,
                                             std::unique_ptr<PanelAnswers> answers = nullptr);

}  // namespace tunnel
