/*
 * Starts the relay binary as a child process with its standard output on a pipe, waits for the
 * first line it prints, which is its port, and kills and reaps it on destruction.
 */
#include "support/relay_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

RelayProcess::RelayProcess(const std::string& backend, const std::vector<std::string>& extra) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("BACKEND=" + backend);
  env.insert(env.end(), extra.begin(), extra.end());
  // envp holds pointers into the strings of env, so env must be complete before this loop and
  // outlive the spawn.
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
  // Blocks until the relay prints a line end or closes its output; a line without a number makes
  // std::stoi throw.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port_ = static_cast<uint16_t>(std::stoi(line));
}

RelayProcess::~RelayProcess() {
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
}

}  // namespace testing_support
