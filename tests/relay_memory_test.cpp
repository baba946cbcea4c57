// A gibibyte each way through the standalone relay, whose peak memory must
// stay flat: bodies are streamed, never held.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/test_site.h"

extern char** environ;

namespace {

// bench/relay_standalone in front of BACKEND, killed when this goes.
class RelayProcess {
 public:
  explicit RelayProcess(const std::string& backend) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("BACKEND=" + backend);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = RELAY_STANDALONE_BINARY;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("spawn failed");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = static_cast<uint16_t>(std::stoi(line));
  }
  ~RelayProcess() {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  uint16_t port() const { return port_; }

  // Peak resident memory so far, in KiB.
  long peakKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmHWM");
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr long kAllowedGrowthKiB = 32 * 1024;

TEST(RelayMemory, GibibyteDownloadAndUploadKeepMemoryFlat) {
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  // Warm up first, so that the baseline holds the relay's buffers for one
  // connection and the site connection pool.
  ASSERT_EQ(testing_support::download(relay.port(), "/bytes/1000000").second, 1000000u);
  const long before = relay.peakKiB();

  const auto [status, count] = testing_support::download(relay.port(), "/bytes/" + std::to_string(kGiB));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(count, kGiB);
  const long afterDownload = relay.peakKiB();

  const auto reply = testing_support::upload(relay.port(), "/upload", kGiB, false);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, std::to_string(kGiB));
  const long afterUpload = relay.peakKiB();

  std::printf("relay peak memory: %ld KiB at start, %ld after 1 GiB down, %ld after 1 GiB up\n", before,
              afterDownload, afterUpload);
  EXPECT_LT(afterDownload - before, kAllowedGrowthKiB);
  EXPECT_LT(afterUpload - before, kAllowedGrowthKiB);
}

}  // namespace
