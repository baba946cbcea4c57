// The stand-in `frpc`: run as `frpc -c FILE`, it behaves and prints as the
// real frp client v0.70 does for the configurations the app writes.
#include <csignal>
#include <string>
#include <string_view>

#include "frpc/console_log.h"
#include "frpc/frpc_client.h"
#include "frpc/frpc_config.h"
#include "wire/timeline.h"

int main(int argc, char** argv) {
  standin::wire::timelineNote("frpc start");
  // Socket writes report errors instead; stdout keeps Go's SIGPIPE death
  // (see ConsoleLog).
  std::signal(SIGPIPE, SIG_IGN);
  std::string path = "./frpc.toml";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "-c" || arg == "--config") && i + 1 < argc) {
      path = argv[++i];
    } else if (arg.starts_with("--config=")) {
      path = std::string(arg.substr(9));
    } else if (arg == "-v" || arg == "--version") {
      standin::frpc::ConsoleLog::plain("0.70.1");
      return 0;
    }
  }
  auto config = standin::frpc::loadConfig(path, standin::frpc::currentEnvironment());
  if (!config) {
    standin::frpc::ConsoleLog::plain(config.error());
    return 1;
  }
  standin::frpc::ConsoleLog log(!config->disablePrintColor);
  return standin::frpc::runClient(*config, path, log);
}
