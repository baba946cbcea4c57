#include "tunnel/panel/panel_answers.h"

#include "tunnel/panel/connection_pool.h"
#include "tunnel/panel/http_exchange.h"

namespace tunnel {

PanelAnswers::PanelAnswers(Server server, const std::string& name, std::stop_token stop)
    : server_(std::move(server)), forward_(std::move(stop), Forward{&stop_}) {
  if (!server_.Connections) server_.Connections = std::make_shared<ConnectionPool>();
  const std::stop_token mine = stop_.get_token();
  // Read while the first connections are made rather than after.
  roots_ = std::async(std::launch::async, readSystemRoots);
  links_ = std::async(std::launch::async, [this, mine]() -> util::Result<Info> {
    Info info;
    TRY(Tunnels(server_, info, mine));
    return info;
  });
  settings_ = std::async(std::launch::async, [this, name, mine] { return ClientSettings(server_, name, mine); });
  if (server_.isPublic()) {
    endpoint_ = std::async(std::launch::async, [this, mine] { return GetEndpoint(server_, mine); });
  }
}

PanelAnswers::~PanelAnswers() {
  // Whatever was not asked for is not waited for; the futures' ends join the tasks.
  stop_.request_stop();
}

util::Result<Info> PanelAnswers::links() { return links_.get(); }
util::Result<Client> PanelAnswers::settings() { return settings_.get(); }
util::Result<Endpoint> PanelAnswers::endpoint() {
  if (!endpoint_.valid()) return util::fail("only the public tunnel has an endpoint");
  return endpoint_.get();
}

}  // namespace tunnel
