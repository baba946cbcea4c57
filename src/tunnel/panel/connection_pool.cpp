#include "tunnel/panel/connection_pool.h"

#include <array>
#include <vector>

#include "util/strings.h"

namespace tunnel {
namespace {

// Parallel calls of a preparation need a handle each; more stay closed.
constexpr std::size_t maxIdle = 4;

}  // namespace

struct ConnectionPool::Handle {
  explicit Handle(const std::string& pin) : curl(curl_easy_init()) { check.pin = pin; }
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  CURL* const curl;
  TLSCheck check;
};

// Handles, each used by one thread at a time, keep their own connections, so
// no connection is ever shared between threads (libcurl doesn't support
// that); the share holds what is safe to share under its locks.
struct ConnectionPool::Identity {
  Identity() : share(curl_share_init()) {
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Identity() {
    idle.clear();  // a share still in use by a handle can't be cleaned up
    if (share != nullptr) curl_share_cleanup(share);
  }
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Identity*>(self)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Identity*>(self)->locks.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* const share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::vector<std::unique_ptr<Handle>> idle;  // guarded by the pool's mu_
};

ConnectionPool::ConnectionPool() = default;
ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease ConnectionPool::take(const std::string& origin, const std::string& pin) {
  const std::string lowerPin = util::toLower(pin);
  std::unique_ptr<Handle> handle;
  Identity* identity = nullptr;
  {
    std::lock_guard lock(mu_);
    auto& slot = identities_[origin + "\n" + lowerPin];
    if (!slot) slot = std::make_unique<Identity>();
    identity = slot.get();
    if (!identity->idle.empty()) {
      handle = std::move(identity->idle.back());
      identity->idle.pop_back();
    }
  }
  if (!handle) handle = std::make_unique<Handle>(lowerPin);
  handle->check.leafFP.clear();
  handle->check.pinMismatch = false;
  return Lease(*this, *identity, std::move(handle));
}

ConnectionPool::Lease::Lease(ConnectionPool& pool, Identity& identity, std::unique_ptr<Handle> handle)
    : pool_(pool), identity_(identity), handle_(std::move(handle)) {}

ConnectionPool::Lease::~Lease() {
  if (handle_->curl == nullptr) return;
  std::unique_lock lock(pool_.mu_);
  if (identity_.idle.size() >= maxIdle) {
    lock.unlock();
    handle_.reset();  // closes its connections
    return;
  }
  identity_.idle.push_back(std::move(handle_));
}

CURL* ConnectionPool::Lease::curl() const { return handle_->curl; }
CURLSH* ConnectionPool::Lease::shared() const { return identity_.share; }
TLSCheck& ConnectionPool::Lease::check() const { return handle_->check; }

}  // namespace tunnel
