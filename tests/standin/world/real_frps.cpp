/*
 * Runs a real frps as a child process on two loopback ports. The constructor picks the ports,
 * writes the certificate, key and configuration, and calls start, which forks and waits until both
 * ports accept connections. stop kills and reaps the child but keeps the files and port numbers,
 * so a later start comes back at the same address. pid_ holds the state: above zero means there is
 * a child to stop.
 */
#include "world/real_frps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace standin::world {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A port free now; frps takes it a moment later.
uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  // Binding to port 0 makes the kernel choose a free port, and getsockname reads which one it was.
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

// A trial connection, closed at once, shows whether something listens on the port yet.
bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopback(port);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("couldn't write " + path.string());
}

// A JSON string literal also reads as a TOML basic string, so quotes and backslashes in a token or
// path arrive escaped.
std::string tomlString(const std::string& s) { return nlohmann::json(s).dump(); }

}  // namespace

RealFrps::RealFrps(FrpsSetup setup) : setup_(std::move(setup)), bindPort_(freePort()), vhostPort_(freePort()) {
  const auto& dir = setup_.dir;
  std::filesystem::create_directories(dir);
  writeText(dir / "frps.crt", setup_.certPem);
  writeText(dir / "frps.key", setup_.keyPem);
  writeText(dir / "frps.toml",
            fmt::format("bindAddr = \"127.0.0.1\"\n"
                        "bindPort = {}\n"
                        "proxyBindAddr = \"127.0.0.1\"\n"
                        "vhostHTTPPort = {}\n"
                        "subDomainHost = {}\n"
                        "auth.method = \"token\"\n"
                        "auth.token = {}\n"
                        "transport.tls.force = true\n"
                        "transport.tls.certFile = {}\n"
                        "transport.tls.keyFile = {}\n"
                        "log.to = \"console\"\n"
                        "log.level = \"info\"\n"
                        "log.disablePrintColor = true\n"
                        "\n"
                        "[[httpPlugins]]\n"
                        "name = \"panel\"\n"
                        "addr = \"127.0.0.1:{}\"\n"
                        "path = \"/frps-plugin\"\n"
                        "ops = [\"Login\", \"NewProxy\"]\n",
                        bindPort_, vhostPort_, tomlString(setup_.subDomainHost), tomlString(setup_.authToken),
                        tomlString((dir / "frps.crt").string()), tomlString((dir / "frps.key").string()), setup_.pluginPort));
  start();
}

RealFrps::~RealFrps() { stop(); }

void RealFrps::start() {
  if (pid_ > 0) return;
  const std::string program = setup_.program.string();
  const std::string config = (setup_.dir / "frps.toml").string();
  const std::string log = (setup_.dir / "frps.log").string();
  // Taken before the fork so the child can compare it with its own parent.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // It must not outlive the world, even one killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call. If it died earlier,
    // the child already has another parent and must leave by itself.
    if (::getppid() != parent) ::_exit(1);
    // Appending keeps the output of earlier runs across a restart. These descriptors close on
    // exec, while the dup2 copies on 0, 1 and 2 stay open for frps.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || none < 0) ::_exit(127);
    ::dup2(none, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Both ports must answer, since frps may open one before the other. The waitpid in the loop
  // notices a child that exits early, for example with 127 when exec fails, without waiting out
  // the 20 seconds.
  while (!accepts(bindPort_) || !accepts(vhostPort_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      pid_ = -1;
      throw std::runtime_error("frps didn't start; see " + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Does nothing without a child, so the destructor may follow an explicit stop. Waiting for the
// killed process means it has ended before start can bind the same ports again.
void RealFrps::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace standin::world
