// The panel's answers a link's preparation starts from, all asked for at
// once as soon as the server and the link's name are known: the server's
// links, the link's client settings (of use only when the link already
// exists) and, on the public tunnel, its endpoint. These calls and the rest
// of the preparation share their connections to the server.
#pragma once

#include <future>
#include <stop_token>
#include <string>

#include "tunnel/panel/links.h"
#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

class PanelAnswers {
 public:
  // Starts the calls, each on a task of its own; a stop asked for through
  // stop ends them at once.
  PanelAnswers(Server server, const std::string& name, std::stop_token stop);
  // Ends the calls still under way, and waits for them.
  ~PanelAnswers();
  PanelAnswers(const PanelAnswers&) = delete;
  PanelAnswers& operator=(const PanelAnswers&) = delete;

  // The server, with the connections its calls keep.
  const Server& server() const { return server_; }
  // Each waits for its answer; each may be asked once. The endpoint is asked
  // only of the public tunnel.
  [[nodiscard]] util::Result<Info> links();
  [[nodiscard]] util::Result<Client> settings();
  [[nodiscard]] util::Result<Endpoint> endpoint();

 private:
  struct Forward {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };

  Server server_;
  std::stop_source stop_;
  std::stop_callback<Forward> forward_;
  std::future<util::Result<Info>> links_;
  std::future<util::Result<Client>> settings_;
  std::future<util::Result<Endpoint>> endpoint_;
  std::future<void> roots_;
};

}  // namespace tunnel
