/*
 * Fills a fixed TOML text with a test's values, quoting the strings and adding the CA lines only
 * when a CA file is given.
 */
#include "test/app_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace standin::test {
namespace {

// JSON's escapes for quotes, backslashes and line breaks mean the same in a TOML basic string, so
// a"b is written as "a\"b".
std::string quoted(const std::string& value) { return nlohmann::json(value).dump(); }

}  // namespace

std::string appConfig(const AppConfigValues& v) {
  std::string tls;
  if (!v.caFile.empty()) {
    tls = fmt::format("transport.tls.trustedCaFile = {}\ntransport.tls.serverName = {}\n", quoted(v.caFile),
                      quoted(v.serverName));
  }
  return fmt::format(
      "# DO Devovu: {} (made by DO Devovu)\n"
      "serverAddr = {}\n"
      "serverPort = {}\n"
      "loginFailExit = true\n"
      "auth.token = {}\n"
      "user = {}\n"
      "metadatas.token = {}\n"
      "transport.tls.enable = true\n"
      "{}"
      "log.to = \"console\"\n"
      "log.level = \"info\"\n"
      "log.disablePrintColor = true\n"
      "\n"
      "[[proxies]]\n"
      "name = {}\n"
      "type = \"http\"\n"
      "localIP = \"127.0.0.1\"\n"
      "localPort = {}\n"
      "subdomain = {}\n"
      "# marks tunnel visitors, so the web server keeps them away from phpMyAdmin and Larkvee's own pages\n"
      "requestHeaders.set.x-larkvee-tunnel = \"1\"\n",
      v.url, quoted(v.serverAddr), v.serverPort, quoted(v.authToken), quoted(v.user), quoted(v.key), tls, quoted(v.name),
      v.localPort, quoted(v.name));
}

}  // namespace standin::test
