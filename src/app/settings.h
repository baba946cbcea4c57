// The data directory and the window's settings file within it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "util/error.h"

namespace app {

// The choices made in the window, stored as settings.json.
struct Settings {
  bool accepted = false;  // the user accepted that anyone with a link can open the site
  std::string lang;       // the interface language picked; empty when none was

  bool operator==(const Settings&) const = default;
};

// Where the app keeps its state: LV_TUNNEL_HOME when set, else
// "Larkvee/DO Devovu" in the user's configuration directory, else in
// $XDG_RUNTIME_DIR, else in do-devovu-<uid> in the temporary directory.
// Touches no file.
std::string dataDir();

// dataDir, checked for use. Without a configuration folder the data lies in
// a shared temporary folder's per-user folder: it is made with mode 0700,
// and one that someone else owns or may write to is refused.
[[nodiscard]] util::Result<std::string> usableDataDir();

// dataDir when its files may be read, without making anything: nothing
// when the data would lie in a shared temporary folder that is missing or
// isn't the user's alone.
[[nodiscard]] std::optional<std::string> readableDataDir();

// The settings in dir, or the defaults when the file is missing or damaged.
Settings loadSettings(const std::string& dir);

// Reads the settings, lets change modify them and writes them back; no other
// load or save of this process comes in between. Creates dir (mode 0700)
// when missing. A failed save leaves the old file intact.
[[nodiscard]] util::Status saveSettings(const std::string& dir, const std::function<void(Settings&)>& change);

}  // namespace app
