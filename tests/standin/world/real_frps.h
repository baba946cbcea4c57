// The real frps as a panel's server runs it: TLS required with a certificate
// from the world's authority, the tunnel service's token, links as
// subdomains of the tunnel domain, and the panel's plugin asked about every
// login and proxy. A child of the world that dies with it; stopped and
// started again on the same ports, so clients can be made to lose it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace standin::world {

struct FrpsSetup {
  std::filesystem::path program;
  std::filesystem::path dir;  // its configuration, certificate and log (frps.log)
  std::string certPem, keyPem;
  std::string authToken;
  std::string subDomainHost;
  uint16_t pluginPort = 0;  // the panel's plugin, plain HTTP on 127.0.0.1
};

class RealFrps {
 public:
  // Picks its two ports, writes its files and starts it; throws when it
  // doesn't listen within 20 s.
  explicit RealFrps(FrpsSetup setup);
  ~RealFrps();
  RealFrps(const RealFrps&) = delete;
  RealFrps& operator=(const RealFrps&) = delete;

  uint16_t bindPort() const { return bindPort_; }
  uint16_t vhostPort() const { return vhostPort_; }
  bool running() const { return pid_ > 0; }
  void start();
  void stop();

 private:
  FrpsSetup setup_;
  uint16_t bindPort_ = 0, vhostPort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace standin::world
