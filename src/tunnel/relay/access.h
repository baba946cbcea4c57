// Who may open a share's link, and what the relay remembers to check it
// quickly: credentials already found good, and visitors that guessed wrong.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "tunnel/relay/allow_list.h"
#include "tunnel/relay/password.h"

namespace tunnel {

struct Access {
  std::optional<PasswordHash> password;  // none: no password asked
  std::string user;                      // empty: any user name
  std::vector<AddressRange> allow;       // empty: every visitor
  bool operator==(const Access&) const = default;
};

// The relay's memory of one Access, on the I/O thread only.
class AccessMemory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kGuesses = 10;  // wrong ones a visitor may make in a minute
  static constexpr auto kPause = std::chrono::minutes(1);
  static constexpr std::size_t kKnown = 64;        // good credentials remembered
  static constexpr std::size_t kVisitors = 4096;   // visitors whose guesses are counted apart
  static constexpr int kChecksAtOnce = 2;

  AccessMemory();
  // Which memory this is: a new password makes a new one.
  std::uint64_t run() const { return run_; }
  // What is remembered of credentials: a keyed hash, no fast hash of the
  // password.
  std::string tag(const Credentials& c) const;
  // Whether credentials of this tag were found good before (no slow hash).
  bool known(const std::string& tag) const;
  void remember(std::string tag);
  // Whether visitor group (visitorGroup) made too many wrong guesses.
  bool paused(const std::string& group, Clock::time_point now) const;
  void guessedWrong(const std::string& group, Clock::time_point now);

  // Checks under way. A visitor may have kChecksAtOnce, and no more than
  // its wrong guesses left in the minute allow; a request whose credentials
  // are being checked for another waits for that answer instead.
  bool mayCheck(const std::string& group, Clock::time_point now);
  void checking(const std::string& group, std::string tag, Clock::time_point now);
  void doneChecking(const std::string& group, const std::string& tag);
  bool pending(const std::string& tag) const;

 private:
  struct Guesses {
    int wrong = 0;
    int checking = 0;          // checks under way
    Clock::time_point since;   // of the first wrong guess counted
    Clock::time_point until;   // paused till then
  };
  Guesses& of(const std::string& group, Clock::time_point now);

  std::uint64_t run_;
  std::array<unsigned char, 32> key_{};  // this memory's own, for tags
  std::vector<std::string> known_;       // tags of good credentials, newest last
  std::vector<std::string> pending_;     // tags being checked
  std::unordered_map<std::string, Guesses> guesses_;
};

// The threads that check passwords: their hash takes tens of milliseconds,
// which the I/O thread must never wait for.
boost::asio::thread_pool& passwordThreads();

}  // namespace tunnel
