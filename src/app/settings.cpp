#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/atomic_write.h"
#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/own_folder.h"
#include "platform/read_file.h"
#include "platform/sys_error.h"
#include "util/json_text.h"
#include "util/strings.h"

namespace app {
namespace {

std::mutex settingsLock;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string settingsPath(const std::string& dir) { return platform::joinPath({dir, "settings.json"}); }

// Takes the two fields from a JSON document the way Go's encoding/json
// fills a record: keys match without regard to case, null and values of
// another type leave a field as it was, later keys override earlier ones,
// and nothing is taken unless the whole document is valid.
class SettingsDecoder {
 public:
  using json = nlohmann::json;
  explicit SettingsDecoder(Settings start) : s_(std::move(start)) {}
  const Settings& settings() const { return s_; }

  bool key(std::string& k) {
    if (depth_ == 1 && topIsObject_) {
      const std::string lower = util::toLower(k);
      field_ = lower == "accepted" ? Field::Accepted : lower == "lang" ? Field::Lang : Field::None;
    }
    return true;
  }
  bool boolean(bool v) {
    if (take(Field::Accepted)) s_.accepted = v;
    return true;
  }
  bool string(std::string& v) {
    if (take(Field::Lang)) s_.lang = v;
    return true;
  }
  bool null() { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const std::string&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) {
    if (depth_ == 0) topIsObject_ = true;
    return open();
  }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Field { None, Accepted, Lang };

  // Whether the value just read belongs to field f of the top-level object.
  bool take(Field f) {
    const bool mine = depth_ == 1 && topIsObject_ && field_ == f;
    field_ = Field::None;
    return mine;
  }
  bool value() {
    field_ = Field::None;
    return true;
  }
  bool open() {
    field_ = Field::None;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  Settings s_;
  int depth_ = 0;
  bool topIsObject_ = false;
  Field field_ = Field::None;
};

Settings readSettingsLocked(const std::string& dir) {
  auto data = platform::readFile(settingsPath(dir));
  // The parser would skip a byte order mark that Go's decoder refuses.
  if (!data || data->starts_with("\xEF\xBB\xBF")) return {};
  SettingsDecoder decoder{Settings{}};
  if (!nlohmann::json::sax_parse(*data, &decoder)) return {};
  return decoder.settings();
}

}  // namespace

namespace {

// The user's configuration folder, or "" when there is none.
std::string configBase() {
  const std::string xdg = env("XDG_CONFIG_HOME");
  if (xdg.empty()) {
    if (std::string home = env("HOME"); !home.empty()) return home + "/.config";
    return "";
  }
  return xdg.starts_with('/') ? xdg : "";
}

// Without one: a folder of the user's own, never a shared one that anyone
// could have made first.
std::string fallbackBase() {
  if (std::string runtime = env("XDG_RUNTIME_DIR"); runtime.starts_with('/')) return runtime;
  std::string tmp = env("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  return platform::joinPath({tmp, fmt::format("do-devovu-{}", ::geteuid())});
}

}  // namespace

std::string dataDir() {
  if (std::string home = env("LV_TUNNEL_HOME"); !home.empty()) return home;
  std::string base = configBase();
  if (base.empty()) base = fallbackBase();
  return platform::joinPath({base, "Larkvee", "DO Devovu"});
}

util::Result<std::string> usableDataDir() {
  const std::string dir = dataDir();
  if (!env("LV_TUNNEL_HOME").empty() || !configBase().empty()) return dir;
  const std::string base = fallbackBase();
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return platform::pathError("mkdir", base, errno);
  if (!platform::ownFolder(base, 022)) {
    return util::fail(fmt::format(
        "{} isn't a folder of yours alone, so DO Devovu won't keep its data there: remove it, or set HOME", base));
  }
  return dir;
}

std::optional<std::string> readableDataDir() {
  if (!env("LV_TUNNEL_HOME").empty() || !configBase().empty()) return dataDir();
  if (!platform::ownFolder(fallbackBase(), 022)) return std::nullopt;
  return dataDir();
}

Settings loadSettings(const std::string& dir) {
  std::lock_guard lock(settingsLock);
  return readSettingsLocked(dir);
}

util::Status saveSettings(const std::string& dir, const std::function<void(Settings&)>& change) {
  std::lock_guard lock(settingsLock);
  Settings s = readSettingsLocked(dir);
  change(s);
  TRY(platform::makeDirs(dir, 0700));
  const nlohmann::ordered_json doc = {{"accepted", s.accepted}, {"lang", s.lang}};
  return platform::WriteFileAtomic(settingsPath(dir), util::jsonText(doc, 2), 0600);
}

}  // namespace app
