// One connection of the stand-in frpc to the tunnel service: dial, TLS as the
// real client does it, and JSON lines both ways. Errors carry Go's texts.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "frpc/console_log.h"
#include "frpc/frpc_config.h"

namespace standin::frpc {

class ServerConnection {
 public:
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // The configured serverAddr is looked up in STANDIN_FRPC_HOSTS
  // ("name=ip,name=ip"), since the names the panel hands out resolve nowhere.
  [[nodiscard]] static std::expected<std::unique_ptr<ServerConnection>, std::string> open(const FrpcConfig& config,
                                                                                        ConsoleLog& log);

  [[nodiscard]] std::expected<void, std::string> send(const nlohmann::json& message);

  // Waits up to `limit` for the next message: nothing when the time ran out,
  // an error when the connection ended.
  [[nodiscard]] std::expected<std::optional<nlohmann::json>, std::string> receive(std::chrono::milliseconds limit);

 private:
  ServerConnection() = default;
  [[nodiscard]] std::expected<void, std::string> handshake(const FrpcConfig& config);
  [[nodiscard]] std::expected<size_t, std::string> readSome(char* data, size_t size);

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

}  // namespace standin::frpc
