// The remembered choices per local address, in share.json.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/error.h"

namespace tunnel {

struct Pref {
  std::string Via = "larkvee";
  std::string Server{};  // empty: the public tunnel; else the saved server's id
  std::string Name{};
  std::string Host{};    // as the user gave it; empty for the default
  // Who may open the link and for how long, used again the next time it is
  // shared: the password only as its salted key ("scrypt$salt$key"), the
  // allowed visitor addresses as given, the time as "30m", "2h" or "1d".
  // Empty: no password, anyone, until stopped.
  std::string Password{};
  std::vector<std::string> Allow{};
  std::string For{};

  bool operator==(const Pref&) const = default;
};

class Prefs {
 public:
  explicit Prefs(std::string file) : File(std::move(file)) {}
  std::string File;

  // Unreadable or damaged: empty.
  std::map<std::string, Pref> All() const;
  [[nodiscard]] util::Status Save(const std::string& id, const Pref& pref) const;
  [[nodiscard]] util::Status Forget(const std::string& id) const;

 private:
  [[nodiscard]] util::Status change(const std::function<void(std::map<std::string, Pref>&)>& edit) const;
  std::map<std::string, Pref> read() const;
};

}  // namespace tunnel
