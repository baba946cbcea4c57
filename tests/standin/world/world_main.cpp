// standin-world: starts the stand-in panel API, tunnel service and public
// port on 127.0.0.1, prints one JSON line with their ports and paths, and
// serves until SIGTERM or SIGINT.
//
//   standin-world --frpc PATH [--frps PATH] [--foreign-service-cert] [--dir DIR] [--api-port N] [--server-addr NAME] [--tunnel-domain NAME]
//                 [--api-name NAME] [--latency-ms N] [--watch-stdin]
//
// With --api-name the API's certificate also names NAME, and a CONNECT proxy
// (proxy_port) leads NAME to the API: a program built for its real API host
// then reaches this one through HTTPS_PROXY.
//
// With --frps the tunnel service and the public port are that real frps,
// asking the panel's plugin (plugin_port) about logins and proxies; the
// `service` switch stops it ("refuse") and starts it again ("up"), and a
// drop restarts it, which drops every client.
//
// With --latency-ms the panel API plays a server N ms away: each answer
// waits N ms, each new connection 2N ms before its TLS handshake (see
// ServeOptions). The tunnel service and the public port stay immediate.
//
// With STANDIN_TIMELINE naming a file, the API's connections, requests,
// waits and answers and the tunnel service's logins and proxies are noted
// there (wire/timeline.h).
//
// With --watch-stdin it also stops when its standard input ends, so a test
// that dies without stopping it leaves nothing running.
//
// The line's keys: pid; api_url and api_port (HTTPS, as api.localhost);
// admin_url and admin_port (the fault switches, see admin_api.h);
// tunnel_port (frpc logins); public_port (visitors, routed by Host);
// server_addr and tunnel_domain; ca_file (the authority, PEM);
// api_cert_sha256 and self_signed_sha256 (the API's two certificates);
// client_token, client_user and admin_token (panel tokens); auth_token (the
// tunnel service's); frpc and frpc_sha256 (what /tunnel-get serves); frpc_env
// (the environment a stand-in frpc needs); proxy_port (0 without --api-name);
// frps (its path, empty for the stand-in service), frps_log and plugin_port.
#include <openssl/rand.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "world/admin_api.h"
#include "world/cert_authority.h"
#include "world/connect_proxy.h"
#include "world/frpc_archive.h"
#include "world/frps_plugin.h"
#include "world/http_server.h"
#include "world/panel_api.h"
#include "world/real_frps.h"
#include "world/tunnel_service.h"
#include "world/vhost_proxy.h"
#include "world/world_state.h"

namespace {

namespace asio = boost::asio;
using namespace standin::world;

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  std::string hex;
  for (unsigned char b : raw) hex += fmt::format("{:02x}", b);
  return hex;
}

void loadCert(asio::ssl::context& tls, const IssuedCert& cert) {
  tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1);
  tls.use_certificate_chain(asio::buffer(cert.certPem));
  tls.use_private_key(asio::buffer(cert.keyPem), asio::ssl::context::pem);
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("couldn't write " + path.string());
}

int run(int argc, char** argv) {
  std::filesystem::path dir = std::filesystem::current_path();
  std::string frpcPath;
  std::string frpsPath;
  uint16_t apiPortWanted = 0;
  Settings settings;
  bool watchStdin = false;
  bool foreignServiceCert = false;
  std::string apiName;
  std::chrono::milliseconds latency{0};
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--watch-stdin" || flag == "--foreign-service-cert") {
      (flag == "--watch-stdin" ? watchStdin : foreignServiceCert) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) throw std::runtime_error(flag + " needs a value");
    if (flag == "--dir") dir = argv[i + 1];
    else if (flag == "--frpc") frpcPath = argv[i + 1];
    else if (flag == "--frps") frpsPath = std::filesystem::absolute(argv[i + 1]).string();
    else if (flag == "--server-addr") settings.serverAddr = argv[i + 1];
    else if (flag == "--tunnel-domain") settings.tunnelDomain = argv[i + 1];
    else if (flag == "--api-name") apiName = argv[i + 1];
    else if (flag == "--api-port") apiPortWanted = static_cast<uint16_t>(std::stoi(argv[i + 1]));
    else if (flag == "--latency-ms") latency = std::chrono::milliseconds(std::stoi(argv[i + 1]));
    else throw std::runtime_error("unknown option " + flag);
  }
  if (frpcPath.empty()) throw std::runtime_error("usage: standin-world --frpc PATH [--frps PATH] [--foreign-service-cert] [--dir DIR] [--api-port N] [--server-addr NAME] [--tunnel-domain NAME] [--api-name NAME] [--latency-ms N] [--watch-stdin]");
  frpcPath = std::filesystem::absolute(frpcPath).string();
  std::filesystem::create_directories(dir);
  dir = std::filesystem::absolute(dir);

  std::ifstream frpcFile(frpcPath, std::ios::binary);
  std::stringstream frpcBytes;
  frpcBytes << frpcFile.rdbuf();
  if (!frpcFile || frpcBytes.str().empty()) throw std::runtime_error("can't read " + frpcPath);

  const CertAuthority authority;
  std::vector<std::string> apiNames{"api.localhost", "localhost", "elsewhere.localhost"};
  if (!apiName.empty()) apiNames.push_back(apiName);
  const auto apiCert = authority.issue(apiNames);
  // With --foreign-service-cert the tunnel service's certificate comes from
  // an authority nobody was told about.
  const CertAuthority foreign;
  const auto serviceCert = (foreignServiceCert ? foreign : authority)
                               .issue({settings.serverAddr, "edge." + settings.serverAddr});
  const auto untrusted = selfSigned({"api.localhost", "localhost"});
  const auto caFile = dir / "ca.pem";
  writeText(caFile, authority.pem());

  Archives archives;
  archives.good = releaseArchive(frpcBytes.str());
  archives.damaged = damagedArchive(archives.good);
  archives.noFrpc = archiveWithoutFrpc();

  WorldState world;
  settings.clientToken = "lv_" + randomHex(24);
  settings.adminToken = "lv_" + randomHex(24);
  settings.authToken = randomHex(16);
  settings.caPem = authority.pem();
  settings.frpcSha256 = sha256Hex(frpcBytes.str());
  world.settings = settings;

  asio::io_context io;
  asio::ssl::context apiTls(asio::ssl::context::tls_server);
  asio::ssl::context untrustedTls(asio::ssl::context::tls_server);
  asio::ssl::context serviceTls(asio::ssl::context::tls_server);
  loadCert(apiTls, apiCert);
  loadCert(untrustedTls, untrusted);
  loadCert(serviceTls, serviceCert);

  std::optional<TunnelService> service;
  std::optional<RealFrps> frps;
  uint16_t pluginPort = 0;
  if (frpsPath.empty()) {
    service.emplace(io, world, serviceTls);
    world.settings.tunnelPort = service->port();
    world.settings.publicPort = servePublic(io, world);
  } else {
    pluginPort = serveHttp(io, [&](const HttpRequest& r) { return handleFrpsPlugin(r, world); }, [] { return nullptr; });
    frps.emplace(FrpsSetup{frpsPath, dir / "frps", serviceCert.certPem, serviceCert.keyPem, world.settings.authToken,
                           world.settings.tunnelDomain, pluginPort});
    world.settings.tunnelPort = frps->bindPort();
    world.settings.publicPort = frps->vhostPort();
  }
  const uint16_t apiPort = serveHttp(
      io, [&](const HttpRequest& r) { return handlePanel(r, world, archives); },
      [&]() { return world.faults.selfSigned ? &untrustedTls : &apiTls; },
      ServeOptions{.port = apiPortWanted, .latency = latency, .timelineName = "api"});
  AdminHooks hooks{[&] {
                     if (service) return service->applyFaults();
                     if (world.faults.service == "refuse") return frps->stop();
                     frps->start();
                   },
                   [&](const std::string& name) {
                     if (service) return service->drop(name);
                     frps->stop();
                     frps->start();
                     return 1;
                   }};
  const uint16_t adminPort =
      serveHttp(io, [&](const HttpRequest& r) { return handleAdmin(r, world, hooks); }, [] { return nullptr; });

  const uint16_t proxyPort = apiName.empty() ? 0 : serveConnectProxy(io, apiName, apiPort);

  asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

  const std::string& addr = world.settings.serverAddr;
  nlohmann::ordered_json line = {
      {"pid", getpid()},
      {"api_url", fmt::format("https://api.localhost:{}/v1", apiPort)},
      {"api_port", apiPort},
      {"admin_url", fmt::format("http://127.0.0.1:{}", adminPort)},
      {"admin_port", adminPort},
      {"tunnel_port", world.settings.tunnelPort},
      {"public_port", world.settings.publicPort},
      {"server_addr", addr},
      {"tunnel_domain", world.settings.tunnelDomain},
      {"ca_file", caFile.string()},
      {"api_cert_sha256", apiCert.sha256},
      {"self_signed_sha256", untrusted.sha256},
      {"client_token", world.settings.clientToken},
      {"client_user", world.settings.clientUser},
      {"admin_token", world.settings.adminToken},
      {"auth_token", world.settings.authToken},
      {"frpc", frpcPath},
      {"frpc_sha256", world.settings.frpcSha256},
      {"frpc_env", {{"STANDIN_FRPC_HOSTS", fmt::format("{}=127.0.0.1,edge.{}=127.0.0.1", addr, addr)}}},
      {"proxy_port", proxyPort},
      {"frps", frpsPath},
      {"frps_log", frpsPath.empty() ? "" : (dir / "frps" / "frps.log").string()},
      {"plugin_port", pluginPort}};
  std::cout << line.dump() << std::endl;

  // The watch may outlive io when a signal ends the world first: it stops
  // io only while io is still there.
  struct Watch {
    std::mutex mu;
    asio::io_context* io = nullptr;
  };
  const auto watch = std::make_shared<Watch>();
  watch->io = &io;
  if (watchStdin) {
    std::thread([watch] {
      char sink[256];
      while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
      }
      std::lock_guard lock(watch->mu);
      if (watch->io != nullptr) watch->io->stop();
    }).detach();
  }
  io.run();
  std::lock_guard lock(watch->mu);
  watch->io = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "standin-world: " << e.what() << "\n";
    return 1;
  }
}
