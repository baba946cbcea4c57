// The saved servers in servers.json, and the choice of server for a share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

struct Added {
  Server server;
  std::string username;  // as the panel reported it
};

// Prints a warning about the saved servers on the standard error.
void warnOnStderr(const std::string& message);

class Servers {
 public:
  explicit Servers(std::string file) : File(std::move(file)) {}

  std::string File;
  // Told of each entry of the file that is no server: it is left out of the
  // list, and every change writes it back as it was, so that nothing the
  // user wrote is lost unseen.
  std::function<void(const std::string& message)> Warn = warnOnStderr;

  // In file order; an unreadable or damaged file reads as empty.
  std::vector<Server> List() const;
  // Read, change and write under the file's lock; a failed change writes nothing.
  [[nodiscard]] util::Status Update(
      const std::function<util::Result<std::vector<Server>>(std::vector<Server>)>& change) const;
  [[nodiscard]] util::Result<Server> Find(const std::string& name) const;
  // Checks the input and the token against the panel, then saves the server.
  [[nodiscard]] util::Result<Added> Add(const std::string& address, const std::string& token, const std::string& name,
                                        const std::string& account, const std::string& fingerprint) const;
  [[nodiscard]] util::Status Remove(const std::string& id) const;
  // The public tunnel for "" and "larkvee", else a saved server.
  [[nodiscard]] util::Result<Server> Pick(const std::string& name, const std::string& keyPath) const;

 private:
  struct Saved {
    std::vector<Server> servers;
    std::vector<nlohmann::ordered_json> others;  // the entries that are no server, as written
  };
  // The saved list; a file that exists but isn't one is an error, so that
  // no change ever overwrites it.
  [[nodiscard]] util::Result<Saved> read() const;
  [[nodiscard]] util::Status write(const Saved& saved) const;
};

// What the user typed, as the API base "https://api.<host>[:port]/v1".
[[nodiscard]] util::Result<std::string> NormalizeURL(const std::string& text);

// Shown before asking whether to trust a certificate.
std::string UntrustedNotice(const std::string& fingerprint);

}  // namespace tunnel
