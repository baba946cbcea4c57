// The remembered choices per local address, in share.json.
#pragma once

#include <functional>
#include <map>
#include <optional>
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
  // The entry couldn't all be read (a value of the wrong kind): what could
  // is here, and the file keeps the entry as it was until it is replaced.
  bool Damaged = false;

  bool operator==(const Pref&) const = default;
};

class Prefs {
 public:
  explicit Prefs(std::string file) : File(std::move(file)) {}
  std::string File;

  // Unreadable or damaged: empty.
  std::map<std::string, Pref> All() const;
  // What the file remembers of id: its entry, or an empty one (no `via`),
  // marked damaged when the file can't be read (it may hold one).
  Pref Find(const std::string& id) const;
  // Whether the file is there but can't be read as a whole: what it
  // remembers is unknown, and it is not written over (it may hold the
  // passwords of links).
  bool Damaged() const;
  [[nodiscard]] util::Status Save(const std::string& id, const Pref& pref) const;
  [[nodiscard]] util::Status Forget(const std::string& id) const;

 private:
  struct Contents {
    std::map<std::string, Pref> prefs;
    std::map<std::string, std::string> damaged;  // the damaged entries' JSON, as it was
    std::optional<std::string> unreadable;       // why the whole file can't be read
  };
  [[nodiscard]] util::Status change(const std::function<void(std::map<std::string, Pref>&)>& edit) const;
  Contents read() const;
};

}  // namespace tunnel
