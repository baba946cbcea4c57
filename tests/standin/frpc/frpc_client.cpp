/*
 * Runs a client session against the server and logs it as frp would. runClient repeats login until
 * one succeeds, or gives up after the first failure if loginFailExit is set. It then hands the
 * connection to serve, which asks for the proxies and reads messages until the connection fails,
 * and after that logs in again with the same run id, without end. A LoggedIn carries the
 * connection from login to serve, and both run on the caller's thread.
 */
#include "frpc/frpc_client.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "frpc/server_connection.h"
#include "frpc/timing.h"
#include "wire/login_key.h"
#include "wire/timeline.h"

namespace standin::frpc {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kTryLine = "client/service.go:311";
constexpr const char* kErrorLine = "client/service.go:322";

// The server knows a proxy by this name: with user "alice", "shop" becomes "alice.shop". Without a
// user it stays "shop".
std::string wireName(const FrpcConfig& config, const ProxyConfig& proxy) {
  return config.user.empty() ? proxy.name : config.user + "." + proxy.name;
}

struct LoggedIn {
  std::unique_ptr<ServerConnection> connection;
  std::string runId;
};

// On failure the connection opened here is destroyed with its owner on return, so a retry starts
// with a new one.
std::expected<LoggedIn, std::string> login(const FrpcConfig& config, const std::string& previousRunId, ConsoleLog& log) {
  auto connection = ServerConnection::open(config, log);
  if (!connection) return std::unexpected(connection.error());
  // The key is derived from this same timestamp, and the request carries it along so that the
  // server can compute the key too.
  const long long timestamp = std::time(nullptr);
  // Zeroed and passed one byte short, so the name stays terminated even when it is cut off.
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  json request = {{"type", "login"},
                  {"version", "0.70.1"},
                  {"hostname", host},
                  {"os", "linux"},
                  {"arch", "amd64"},
                  {"user", config.user},
                  {"privilege_key", wire::privilegeKey(config.authToken, timestamp)},
                  {"timestamp", timestamp},
                  {"run_id", previousRunId},
                  {"metas", config.metadatas}};
  if (auto sent = (*connection)->send(request); !sent) return std::unexpected(sent.error());
  auto answer = (*connection)->receive(timeLimit(Millis(10000)));
  if (!answer) return std::unexpected(answer.error());
  // An empty optional means that no message came in time, as distinct from the receive error
  // above.
  if (!answer->has_value()) return std::unexpected("i/o timeout");
  const json& response = **answer;
  const std::string error = response.value("error", "");
  if (!error.empty()) return std::unexpected(error);
  return LoggedIn{std::move(*connection), response.value("run_id", "")};
}

// Serves one logged-in control connection until it ends. Proxies the server
// refused are asked for again every ~30 s, as frp's proxy wrapper does.
void serve(const FrpcConfig& config, LoggedIn& control, ConsoleLog& log) {
  std::string added;
  for (const auto& proxy : config.proxies) added += (added.empty() ? "" : " ") + proxy.name;
  log.info("proxy/proxy_manager.go:180", fmt::format("proxy added: [{}]", added));

  // When to ask for each proxy next, by wire name. It starts as now, so the first pass asks for
  // every proxy; an accepted one is removed and isn't asked for again on this connection.
  std::map<std::string, Clock::time_point> due;
  for (const auto& proxy : config.proxies) due[wireName(config, proxy)] = Clock::now();
  while (true) {
    for (const auto& proxy : config.proxies) {
      auto when = due.find(wireName(config, proxy));
      if (when == due.end() || when->second > Clock::now()) continue;
      json request = {{"type", "new_proxy"},         {"proxy_name", when->first},
                      {"proxy_type", proxy.type},    {"subdomain", proxy.subdomain},
                      {"headers", proxy.requestHeaders}, {"local_ip", proxy.localIP},
                      {"local_port", proxy.localPort}};
      if (!control.connection->send(request)) return;
      // Without an answer frp asks again after 20 s.
      when->second = Clock::now() + interval(Millis(20000));
    }
    auto next = Clock::time_point::max();
    for (const auto& [name, when] : due) next = std::min(next, when);
    // With nothing due it waits in steps of 60 s; otherwise until the earliest deadline, held at
    // zero if that has passed meanwhile.
    const auto wait = next == Clock::time_point::max()
                          ? Millis(60000)
                          : std::max(Millis(0), std::chrono::duration_cast<Millis>(next - Clock::now()));
    auto message = control.connection->receive(wait);
    if (!message) return;
    // Timed out without a message: go round again to send whatever has come due.
    if (!message->has_value()) continue;
    const json& m = **message;
    const std::string wire = m.value("proxy_name", "");
    std::string name = wire;
    // Logs show the configured name: "alice.shop" loses the five letters of the user and the dot.
    if (!config.user.empty() && name.starts_with(config.user + ".")) name.erase(0, config.user.size() + 1);
    const std::string error = m.value("error", "");
    if (m.value("type", "") == "local_error") {
      for (const auto& proxy : config.proxies) {
        if (proxy.name != name) continue;
        log.error("proxy/proxy.go:219", name,
                  fmt::format("connect to local service [{}:{}] error: {}", proxy.localIP, proxy.localPort, error));
      }
      continue;
    }
    if (m.value("type", "") != "new_proxy_resp") continue;
    if (error.empty()) {
      due.erase(wire);
      log.info("client/control.go:165", fmt::format("[{}] start proxy success", name));
      wire::timelineNote("frpc ready " + name);
    } else {
      // Replaces the 20 s deadline set when the request went out.
      due[wire] = Clock::now() + interval(Millis(30000));
      log.warn("client/control.go:163", fmt::format("[{}] start error: {}", name, error));
    }
  }
}

}  // namespace

int runClient(const FrpcConfig& config, const std::string& configPath, ConsoleLog& log) {
  log.info("sub/root.go:201",
           fmt::format("start frpc service for config file [{}] with aggregated configuration", configPath));
  Backoff firstLogin(Millis(10000));
  std::expected<LoggedIn, std::string> control;
  while (true) {
    log.info(kTryLine, "try to connect to server...");
    control = login(config, "", log);
    if (control) break;
    log.warn(kErrorLine, "connect to server error: " + control.error());
    if (config.loginFailExit) {
      log.info("sub/root.go:218", fmt::format("frpc service for config file [{}] stopped", configPath));
      ConsoleLog::plain(fmt::format(
          "login to the server failed: {}. With loginFailExit enabled, no additional retries will be attempted",
          control.error()));
      return 1;
    }
    std::this_thread::sleep_for(firstLogin.next());
  }
  // Kept for the life of the process: later logins send it, and the run id in their answers isn't
  // used.
  const std::string runId = control->runId;
  log.setRunId(runId);
  while (true) {
    log.info("client/service.go:331", fmt::format("login to server success, get run id [{}]", runId));
    serve(config, *control, log);
    control->connection.reset();
    // The loss itself is logged only at debug level; the first visible sign
    // is the immediate new attempt.
    Backoff reconnect(Millis(20000));
    // The backoff above is new for this loss, so failures after an earlier one don't lengthen
    // these waits.
    while (true) {
      log.info(kTryLine, "try to connect to server...");
      control = login(config, runId, log);
      if (control) break;
      log.warn(kErrorLine, "connect to server error: " + control.error());
      std::this_thread::sleep_for(reconnect.next());
    }
  }
}

}  // namespace standin::frpc
