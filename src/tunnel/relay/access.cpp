#include "tunnel/relay/access.h"

#include <algorithm>
#include <atomic>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "util/random.h"

namespace tunnel {

AccessMemory::AccessMemory() {
  static std::atomic<std::uint64_t> runs{0};
  run_ = ++runs;
  // A key of its own, so that no tag can be made outside this memory.
  if (const auto bytes = util::randomBytes(key_.size())) std::ranges::copy(*bytes, key_.begin());
}

std::string AccessMemory::tag(const Credentials& c) const {
  // A keyed hash, so that what is remembered is no fast hash of the password.
  std::string text = c.user;
  text.push_back('\0');
  text += c.password;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), out, &size);
  OPENSSL_cleanse(text.data(), text.size());
  return std::string(reinterpret_cast<const char*>(out), size);
}

namespace {

bool holds(const std::vector<std::string>& tags, const std::string& t) {
  bool found = false;
  for (const auto& k : tags) found = (k.size() == t.size() && CRYPTO_memcmp(k.data(), t.data(), t.size()) == 0) || found;
  return found;
}

}  // namespace

bool AccessMemory::known(const std::string& t) const { return holds(known_, t); }

void AccessMemory::remember(std::string t) {
  if (holds(known_, t)) return;
  if (known_.size() == kKnown) known_.erase(known_.begin());
  known_.push_back(std::move(t));
}

AccessMemory::Guesses& AccessMemory::of(const std::string& group, Clock::time_point now) {
  if (const auto it = guesses_.find(group); it != guesses_.end()) return it->second;
  if (guesses_.size() >= kVisitors) {
    const auto idle = [&](const Guesses& g) { return g.checking == 0 && g.until <= now; };
    std::erase_if(guesses_, [&](const auto& g) { return idle(g.second) && now - g.second.since >= kPause; });
    // Still full: the visitor that began guessing longest ago and isn't
    // paused makes room, so that a flood of addresses (each guess of which
    // costs the relay a slow hash) can't lock out everyone new.
    if (guesses_.size() >= kVisitors) {
      auto oldest = guesses_.end();
      for (auto it = guesses_.begin(); it != guesses_.end(); ++it) {
        if (idle(it->second) && (oldest == guesses_.end() || it->second.since < oldest->second.since)) oldest = it;
      }
      if (oldest != guesses_.end()) guesses_.erase(oldest);
    }
  }
  // Every one paused or checking: new visitors share one count.
  if (guesses_.size() >= kVisitors) return guesses_["*"];
  return guesses_[group];
}

bool AccessMemory::mayCheck(const std::string& group, Clock::time_point now) {
  if (paused(group, now)) return false;
  Guesses& g = of(group, now);
  const int wrong = now - g.since >= kPause ? 0 : g.wrong;
  return g.checking < kChecksAtOnce && wrong + g.checking < kGuesses;
}

void AccessMemory::checking(const std::string& group, std::string t, Clock::time_point now) {
  ++of(group, now).checking;
  pending_.push_back(std::move(t));
}

void AccessMemory::doneChecking(const std::string& group, const std::string& t) {
  // The memory may have been made anew meanwhile (a new password).
  auto it = guesses_.find(group);
  if (it == guesses_.end()) it = guesses_.find("*");  // counted with the overflow
  if (it != guesses_.end() && it->second.checking > 0) --it->second.checking;
  if (const auto at = std::ranges::find(pending_, t); at != pending_.end()) pending_.erase(at);
}

bool AccessMemory::pending(const std::string& t) const { return holds(pending_, t); }

bool AccessMemory::paused(const std::string& group, Clock::time_point now) const {
  auto it = guesses_.find(group);
  // A visitor not counted apart is counted with the overflow.
  if (it == guesses_.end()) it = guesses_.find("*");
  return it != guesses_.end() && it->second.until > now;
}

void AccessMemory::guessedWrong(const std::string& group, Clock::time_point now) {
  Guesses& g = of(group, now);
  if (g.wrong == 0 || now - g.since >= kPause) {
    g.wrong = 0;
    g.since = now;
  }
  if (++g.wrong >= kGuesses) {
    g.until = now + kPause;
    g.wrong = 0;
  }
}

boost::asio::thread_pool& passwordThreads() {
  // Two: a visitor guessing may keep one busy without holding up the right password.
  static boost::asio::thread_pool pool(2);
  return pool;
}

}  // namespace tunnel
