/*
 * Checks where the data directory lies, when the temporary fallback is refused, and how
 * settings.json is read and written. The directory tests set or clear the environment variables
 * that dataDir() goes by, so that those of the session running them don't decide the result. The
 * settings tests work in temporary folders and compare the bytes saved as well as the Settings
 * read back. The last one runs two saves at once to show that neither loses the other's change.
 */
#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace app {

// GoogleTest finds this through the namespace of Settings, so it must stay in app and outside the
// unnamed namespace below. With it a failed comparison shows the two fields instead of raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
  *os << "{accepted " << s.accepted << ", lang \"" << s.lang << "\"}";
}

namespace {

namespace fs = std::filesystem;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(DataDir, FollowsTheEnvironment) {
  using Opt = std::optional<std::string>;
  const Opt unset;
  const std::string perUser = "do-devovu-" + std::to_string(::geteuid());
  // The values stand for LV_TUNNEL_HOME, XDG_CONFIG_HOME, HOME and TMPDIR. The first is used as it
  // is, so "/srv//data/" keeps its slashes, while the others are joined and "/cfg//x/" turns into
  // "/cfg/x". An empty XDG_CONFIG_HOME falls back to HOME, but a relative one such as "cfg" skips
  // HOME and leads to the temporary folder.
  const struct {
    Opt home, xdg, userHome, tmp;
    std::string want;
  } cases[] = {
      {"/srv/tunnel-data", "/cfg", "/home/ann", "/var/tmp", "/srv/tunnel-data"},
      {"/srv//data/", unset, unset, unset, "/srv//data/"},
      {"", unset, "/home/ann", unset, "/home/ann/.config/Larkvee/DO Devovu"},
      {unset, "", "/home/ann/", unset, "/home/ann/.config/Larkvee/DO Devovu"},
      {unset, "/cfg", "/home/ann", unset, "/cfg/Larkvee/DO Devovu"},
      {unset, "/cfg//x/", unset, unset, "/cfg/x/Larkvee/DO Devovu"},
      {unset, "cfg", "/home/ann", "/var/tmp", "/var/tmp/" + perUser + "/Larkvee/DO Devovu"},
      {unset, "cfg", "/home/ann", unset, "/tmp/" + perUser + "/Larkvee/DO Devovu"},
      {unset, unset, unset, "/var/tmp", "/var/tmp/" + perUser + "/Larkvee/DO Devovu"},
      {unset, "", "", "", "/tmp/" + perUser + "/Larkvee/DO Devovu"},
      {unset, unset, "ann", unset, "ann/.config/Larkvee/DO Devovu"},
  };
  for (const auto& c : cases) {
    testing_support::ScopedEnv env;
    env.set("LV_TUNNEL_HOME", c.home);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.userHome);
    env.set("TMPDIR", c.tmp);
    // fallbackBase() prefers this variable to TMPDIR, so one set by the session would change the
    // cases that end in the temporary folder.
    env.set("XDG_RUNTIME_DIR", unset);
    EXPECT_EQ(dataDir(), c.want);
  }
  testing_support::ScopedEnv env;
  env.set("LV_TUNNEL_HOME", unset);
  env.set("HOME", unset);
  env.set("XDG_CONFIG_HOME", unset);
  // This folder is the base itself; the do-devovu-<uid> part is added only below TMPDIR or /tmp.
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(dataDir(), "/run/user/1000/Larkvee/DO Devovu");
}

// Without a configuration folder the data goes to a shared temporary
// folder, where another user could have made the folder first.
TEST(DataDir, TheTemporaryFallbackMustBeTheUsersAlone) {
  TempDir tmp;
  testing_support::ScopedEnv env;
  // With these four cleared, neither a configuration folder nor a runtime folder is found, and
  // TMPDIR decides.
  for (const char* name : {"LV_TUNNEL_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) env.set(name, std::nullopt);
  env.set("TMPDIR", tmp.str());
  const fs::path base = tmp / ("do-devovu-" + std::to_string(::geteuid()));

  const auto made = usableDataDir();
  ASSERT_TRUE(made) << made.error().message;
  // Only base has been made so far; the two folders below it are named but don't exist yet.
  EXPECT_EQ(*made, (base / "Larkvee" / "DO Devovu").string());
  EXPECT_EQ(testing_support::modeOf(base), 0700u);

  const std::string refused = base.string() +
                              " isn't a folder of yours alone, so DO Devovu won't keep its data there: remove it, or "
                              "set HOME";
  ::chmod(base.c_str(), 0777);  // as another user could have left it
  // The folder exists, which mkdir's EEXIST lets pass, so the refusal comes from ownFolder() and
  // the write permission of others.
  EXPECT_EQ(usableDataDir().error().message, refused);
  ::chmod(base.c_str(), 0700);
  if (::geteuid() == 0) {  // only root can give a folder away
    // The mode is 0700 again, so only the owner can be the reason for this refusal.
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
    EXPECT_EQ(usableDataDir().error().message, refused);
  }
  // Works because base is still empty: remove() doesn't delete a folder with something in it.
  fs::remove(base);
  // A link in the folder's place is refused even though it leads to a folder of this test's own.
  fs::create_symlink(tmp.path(), base);
  EXPECT_EQ(usableDataDir().error().message, refused);
}

TEST(LoadSettings, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(loadSettings(dir.str()), Settings{});
  EXPECT_EQ(loadSettings((dir / "missing").string()), Settings{});
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LoadSettings, DecodesAsGoDoes) {
  // A value of the wrong type doesn't undo an earlier one, so "accepted":true followed by
  // "accepted":"no" stays true. Keys in a nested object are met at depth 2 and passed over. Where
  // the closing brace is missing, both fields have already been taken when the parser fails, and
  // the defaults must come back all the same.
  const struct {
    std::string file;
    Settings want;
  } cases[] = {
      {R"({"accepted":true,"lang":"de"})", {true, "de"}},
      {R"({"accepted":"yes","lang":"fr"})", {false, "fr"}},
      {R"({"accepted":true,"lang":7})", {true, ""}},
      {R"({"accepted":true,"lang":null})", {true, ""}},
      {R"({"lang":{"x":"y"},"accepted":[true]})", {false, ""}},
      {R"({"ACCEPTED":true,"Lang":"it"})", {true, "it"}},
      {R"({"lang":"a","LANG":"b"})", {false, "b"}},
      {R"({"accepted":true,"accepted":"no"})", {true, ""}},
      {R"({"nested":{"lang":"no","accepted":true},"lang":"pt","extra":[1,{"a":2}]})", {false, "pt"}},
      {R"({"lang":"caf\u00e9 \"x\""})", {false, "café \"x\""}},
      {"  {\n  \"accepted\": true,\n  \"lang\": \"de\"\n}\n", {true, "de"}},
      {R"({"accepted":true,"lang":"de"} x)", {}},
      {R"({"accepted":true,"lang":"de")", {}},
      {R"({"accepted":true,"lang":"de",})", {}},
      {"\xEF\xBB\xBF{\"accepted\":true}", {}},
      {R"(["accepted",true])", {}},
      {"null", {}},
      {"", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "settings.json", c.file);
    EXPECT_EQ(loadSettings(dir.str()), c.want) << c.file;
  }
}

TEST(LoadSettings, UnreadableFileGivesDefaults) {
  TempDir dir;
  // A folder in the file's place can't be read by anyone, whereas taking away read permission
  // wouldn't stop root.
  fs::create_directory(dir / "settings.json");
  EXPECT_EQ(loadSettings(dir.str()), Settings{});
}

TEST(SaveSettings, CreatesTheDirectoryAndWritesBothKeys) {
  TempDir root;
  const fs::path dir = root / "config" / "Larkvee" / "DO Devovu";
  {
    // With no umask, the modes checked below are those the code asks for and not the work of a
    // strict umask.
    testing_support::ScopedUmask mask(0);
    auto saved = saveSettings(dir.string(), [](Settings& s) { s.lang = "de"; });
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
  }
  // Both keys are written although only lang was changed, with the default for the other, and no
  // newline ends the file.
  EXPECT_EQ(readFile(dir / "settings.json"), "{\n  \"accepted\": false,\n  \"lang\": \"de\"\n}");
  EXPECT_EQ(modeOf(dir / "settings.json"), 0600u);
  for (const fs::path& p : {root / "config", root / "config" / "Larkvee", dir}) EXPECT_EQ(modeOf(p), 0700u) << p;

  // Changes only accepted, so "de" can be in the file afterwards only if this save read the first
  // one back.
  auto again = saveSettings(dir.string(), [](Settings& s) { s.accepted = true; });
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(readFile(dir / "settings.json"), "{\n  \"accepted\": true,\n  \"lang\": \"de\"\n}");
}

TEST(SaveSettings, ReplacesADamagedFile) {
  TempDir dir;
  // Cut off in the middle of true, so the save starts from the defaults instead of failing.
  writeFile(dir / "settings.json", "{\"accepted\": tru");
  auto saved = saveSettings(dir.str(), [](Settings& s) { s.lang = "<ja>"; });
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // The angle brackets are written as escapes, and loading turns them back into the same text.
  EXPECT_EQ(readFile(dir / "settings.json"), "{\n  \"accepted\": false,\n  \"lang\": \"\\u003cja\\u003e\"\n}");
  EXPECT_EQ(loadSettings(dir.str()), (Settings{false, "<ja>"}));
}

TEST(SaveSettings, ReportsADirectoryThatCannotBeMade) {
  TempDir root;
  // A plain file stands where a folder is needed. The message names that file, not the longer path
  // that was asked for.
  writeFile(root / "file", "x");
  auto saved = saveSettings((root / "file" / "data").string(), [](Settings& s) { s.accepted = true; });
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "mkdir " + (root / "file").string() + ": not a directory");
  EXPECT_EQ(readFile(root / "file"), "x");
}

TEST(SaveSettings, ReportsAFailedWrite) {
  TempDir dir;
  // The folder can't be read as settings, so the save goes on from the defaults and fails only
  // when the new file is to be renamed over it.
  fs::create_directories(dir / "settings.json" / "inside");
  auto saved = saveSettings(dir.str(), [](Settings& s) { s.accepted = true; });
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().message.starts_with("rename ")) << saved.error().message;
  EXPECT_TRUE(fs::is_directory(dir / "settings.json" / "inside"));
}

TEST(SaveSettings, SavesStartedTogetherKeepEachOthersChange) {
  // Whether an update gets lost depends on timing, so a single round could pass by luck. If the
  // lock didn't cover both the read and the write, both threads could start from the defaults and
  // the later write would drop the other's change.
  for (int round = 0; round < 40; ++round) {
    TempDir dir;
    // Holds each thread until the other is there too, so that the two saves really compete.
    std::barrier start(2);
    auto save = [&](std::function<void(Settings&)> change) {
      start.arrive_and_wait();
      return saveSettings(dir.str(), change);
    };
    // Each thread writes only its own result, and both are read after the joins, so they need no
    // lock.
    util::Status a, b;
    std::thread t1([&] { a = save([](Settings& s) { s.accepted = true; }); });
    std::thread t2([&] { b = save([](Settings& s) { s.lang = "fr"; }); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a.has_value() && b.has_value()) << "round " << round;
    ASSERT_EQ(loadSettings(dir.str()), (Settings{true, "fr"})) << "round " << round;
  }
}

}  // namespace
}  // namespace app
