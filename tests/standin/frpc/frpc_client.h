// The life of the stand-in frpc after its configuration is read: first login
// (with loginFailExit), proxies, and reconnecting forever after a loss.
#pragma once

#include <string>

#include "frpc/console_log.h"
#include "frpc/frpc_config.h"

namespace standin::frpc {

// Returns the exit status; with a working server it never returns.
int runClient(const FrpcConfig& config, const std::string& configPath, ConsoleLog& log);

}  // namespace standin::frpc
