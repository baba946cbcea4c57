// Open connections to tunnel servers, kept between the calls of one piece of
// work (a link's preparation) so that each call after the first skips the
// TCP and TLS handshakes and the loading of the trusted roots.
//
// A connection or a TLS session is only taken up again by a call to the same
// origin (scheme, host and port) under the same certificate policy (the same
// pinned fingerprint, or none: the system's roots). A call that its own policy
// would refuse never rides on what another policy let through.
#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tunnel {

// What the certificate check of a connection found. The TLS callbacks of
// libcurl write it while the connection is made, so it lives as long as the
// handle that keeps the connection.
struct TLSCheck {
  std::string pin;  // SHA-256 of the expected leaf, lower-case hex; empty: the system's roots
  std::string leafFP;
  bool pinMismatch = false;
};

class ConnectionPool {
  struct Handle;
  struct Identity;

 public:
  // One libcurl handle lent to one call on one thread, with the connections
  // it kept from earlier calls of the same identity; given back when it goes.
  class Lease {
   public:
    Lease(Lease&&) = delete;
    ~Lease();
    CURL* curl() const;      // null when libcurl couldn't make a handle
    CURLSH* shared() const;  // the identity's TLS sessions and name lookups
    TLSCheck& check() const;  // reset for this call

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool& pool, Identity& identity, std::unique_ptr<Handle> handle);
    ConnectionPool& pool_;
    Identity& identity_;
    std::unique_ptr<Handle> handle_;
  };

  ConnectionPool();
  // Closes every kept connection; no lease may be out.
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A handle for a call to origin under pin (any case; empty: the system's roots).
  [[nodiscard]] Lease take(const std::string& origin, const std::string& pin);

 private:
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Identity>> identities_;
};

}  // namespace tunnel
