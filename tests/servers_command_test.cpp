// do-devovu servers, run as a person would, over a prepared servers.json.
// Adding a server talks to a panel and is tested against the stand-in panel.
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture/world_fixture.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::runChild;
using testing_support::writeFile;

// The second entry has no account, so the listing has an empty cell to cope with. Other tests
// compare the saved file with this text byte for byte, so its layout counts as well as its values.
constexpr const char* twoServers = R"([
  {
    "id": "s1700000000000000001",
    "name": "office",
    "url": "https://api.example.com/v1",
    "token": "lv_000000000000000000000000000000000000000000000001",
    "account": "sarah",
    "added": "2026-01-02"
  },
  {
    "id": "s1700000000000000002",
    "name": "lab",
    "url": "https://api.lab.example.net:8443/v1",
    "token": "lv_000000000000000000000000000000000000000000000002",
    "added": "2026-01-03"
  }
])";

// Tests that need no panel. Each test gets a new fixture, and with it an empty home of its own.
class ServersCommand : public testing::Test {
 protected:
  // LV_TUNNEL_HOME points the app at the test's folder, so the saved servers of whoever runs the
  // tests stay out of it.
  testing_support::ChildResult run(const std::vector<std::string>& args) {
    return runChild(DODEVOVU_BINARY, args, {{"LV_TUNNEL_HOME", home.str()}});
  }
  testing_support::TempDir home;
};

TEST_F(ServersCommand, ListsSavedServers) {
  // With nothing saved, listing succeeds with a hint, and must not create servers.json just by
  // looking for it.
  auto r = run({"servers"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No servers yet. Add one: do-devovu servers add example.com lv_… [--account NAME]\n");
  EXPECT_FALSE(std::filesystem::exists(home / "servers.json"));

  writeFile(home / "servers.json", twoServers);
  // The extra options name no saved server, yet the listing stays whole and the status 0: they
  // don't filter or fail it.
  r = run({"servers", "--server", "x", "--host", "y"});
  EXPECT_EQ(r.status, 0);
  // A column is as wide as its longest cell plus two spaces: the lab address has 35 characters, so
  // ACCOUNT starts 37 after ADDRESS. A row without an account ends at its address, with no
  // trailing spaces.
  EXPECT_EQ(r.out,
            "SERVER  ADDRESS                              ACCOUNT\n"
            "office  https://api.example.com/v1           sarah\n"
            "lab     https://api.lab.example.net:8443/v1\n");
  EXPECT_EQ(r.out.find("lv_"), std::string::npos);  // tokens are never shown

  // A planted file's controls are shown as escapes, not obeyed.
  writeFile(home / "servers.json", R"([{"id": "s1", "name": "a\u001b[2Jb", "url": "https://x.example/v1",
                                       "token": "lv_1", "account": "\u009b31m", "added": "2026-01-02"}])");
  r = run({"servers"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "SERVER     ADDRESS               ACCOUNT\n"
            "a\\x1b[2Jb  https://x.example/v1  \\u009b31m\n");
}

TEST_F(ServersCommand, Errors) {
  writeFile(home / "servers.json", twoServers);
  // Arguments and the exact error they must give. The add cases fail on their input alone, before
  // a connection is tried, so no panel is needed here.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"servers", "add", "panel.example.com"},
       "do-devovu: usage: do-devovu servers add <your ZE Vuzed's domain> <token> [--name NAME] [--account ACCOUNT]\n"},
      {{"servers", "add", "http://panel.example.com", "lv_x"},
       "do-devovu: use the https:// address (tokens must never travel unencrypted)\n"},
      {{"servers", "add", "panel.example.com", "LV_SECRET-TOKEN", "d"},
       "do-devovu: paste the whole API token (it starts with lv_)\n"},
      {{"servers", "add", "panel.example.com", "lv_000000000000000000000000000000000000000000000009", "--account",
        "9shop"},
       "do-devovu: invalid account name\n"},
      {{"servers", "remove"}, "do-devovu: usage: do-devovu servers remove <name>\n"},
      {{"servers", "remove", "nowhere"}, "do-devovu: no server called nowhere\n"},
      {{"servers", "Add", "x", "y"}, "do-devovu: unknown servers command Add (see do-devovu --help)\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    // Matters for the case with LV_SECRET-TOKEN: what was pasted as a token must not be echoed,
    // even when it is rejected for its upper-case prefix.
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
  }
  // Checked after all the cases, so one failed add or remove that rewrote the file, even with
  // equal values in another layout, would show here.
  EXPECT_EQ(readFile(home / "servers.json"), twoServers);
}

TEST_F(ServersCommand, RemovesByNameInAnyCaseOrByID) {
  writeFile(home / "servers.json", twoServers);
  // The saved name is office, so this matches only if case is ignored. Success prints nothing.
  auto r = run({"servers", "remove", "OFFICE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run({"servers"}).out, "SERVER  ADDRESS                              ACCOUNT\nlab     https://api.lab.example.net:8443/v1\n");

  r = run({"servers", "remove", "s1700000000000000002"});
  EXPECT_EQ(r.status, 0);
  // Removing the last server leaves the JSON value null, not an empty list or a missing file. The
  // listing after it must read that null as no servers.
  EXPECT_EQ(readFile(home / "servers.json"), "null");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(run({"servers"}).out.rfind("No servers yet.", 0), 0u);
}

// Shell completion lists the names by reading servers.json alone: nothing
// is made or changed, wherever the data would lie.
TEST_F(ServersCommand, NamesForCompletionOnlyRead) {
  namespace fs = std::filesystem;
  // Takes the whole environment setting from the caller, unlike run(), because these cases move
  // the data around. Every call must succeed with an empty stderr, whatever state the file is in,
  // so each case only has to compare the names.
  const auto names = [](const std::map<std::string, std::string>& env) {
    const auto r = runChild(DODEVOVU_BINARY, {"servers", "names"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  const fs::path missing = home / "missing";
  EXPECT_EQ(names({{"LV_TUNNEL_HOME", missing.string()}}), "");
  EXPECT_FALSE(fs::exists(missing));

  // Without a configuration folder the data lies in the temporary folder,
  // read only from a folder of the user's alone.
  const fs::path tmp = home / "tmp";
  fs::create_directory(tmp);
  // Empty values must count as unset. With every other place ruled out, only TMPDIR is left to
  // decide where the data lies.
  const std::map<std::string, std::string> noConfig{{"LV_TUNNEL_HOME", ""},  {"HOME", ""},
                                                    {"XDG_CONFIG_HOME", ""}, {"XDG_RUNTIME_DIR", ""},
                                                    {"TMPDIR", tmp.string()}};
  EXPECT_EQ(names(noConfig), "");
  EXPECT_TRUE(fs::is_empty(tmp));
  // The folder name carries the effective user ID, so users who share one temporary folder get
  // separate data.
  const fs::path base = tmp / ("do-devovu-" + std::to_string(::geteuid()));
  fs::create_directories(base / "Larkvee" / "DO Devovu");
  writeFile(base / "Larkvee" / "DO Devovu" / "servers.json", R"([{"id": "s1", "name": "office"}])");
  // Set explicitly, because the mode create_directories leaves depends on the umask. Mode 0700 is
  // accepted; opening the same folder to everyone below makes its names disappear, without an
  // error.
  fs::permissions(base, fs::perms::owner_all);
  EXPECT_EQ(names(noConfig), "office\n");
  fs::permissions(base, fs::perms::all);
  EXPECT_EQ(names(noConfig), "");

  // In file order; a name the terminal couldn't show as it is, or none, is left out.
  const std::string saved = R"([
    {"id": "s1", "name": "office", "url": "https://api.example.com/v1", "token": "lv_1"},
    {"id": "s2", "name": "my lab", "url": "https://api.lab.example/v1", "token": "lv_2"},
    {"id": "s3", "name": "a\u001b[2Jb", "url": "https://api.x.example/v1", "token": "lv_3"},
    {"id": "s4", "name": "two\nlines", "url": "https://api.y.example/v1", "token": "lv_4"},
    {"id": "s5", "url": "https://api.z.example/v1", "token": "lv_5"},
    {"id": "s6", "name": "Büro", "url": "https://api.b.example/v1", "token": "lv_6"}
  ])";
  writeFile(home / "servers.json", saved);
  // The time catches a rewrite with the same bytes, which comparing the contents would miss.
  const auto before = fs::last_write_time(home / "servers.json");
  // Three of six remain. The space in my lab and the non-ASCII letter in Büro are fine; the escape
  // character, the line break and the missing name drop s3, s4 and s5. A line break let through
  // would look like two servers, since the output has one name per line.
  EXPECT_EQ(names({{"LV_TUNNEL_HOME", home.str()}}), "office\nmy lab\nBüro\n");
  EXPECT_EQ(readFile(home / "servers.json"), saved);
  EXPECT_EQ(fs::last_write_time(home / "servers.json"), before);
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(home.path())) entries.insert(e.path().filename().string());
  // The folder tmp was made by this test. Anything else, such as a lock or temporary file left by
  // the command, would fail the comparison.
  EXPECT_EQ(entries, (std::set<std::string>{"servers.json", "tmp"}));

  // JSON cut off before its closing brackets gives no names, and the lambda also checks that it
  // gives no complaint.
  writeFile(home / "servers.json", "[{\"name\": \"office\"");
  EXPECT_EQ(names({{"LV_TUNNEL_HOME", home.str()}}), "");
}

}  // namespace

// Adding talks to the stand-in panel over real HTTPS.
namespace {

// The fixture holds only the panel. Each test makes its own home, so one test can use several
// homes against the same panel.
class ServersAdd : public testing::Test {
 protected:
  // The extra arguments follow the address and token. The input is what the app reads when it asks
  // about a certificate; by default there is none.
  testing_support::ChildResult add(const testing_support::TempDir& home, std::vector<std::string> extra,
                                   const std::string& input = "") {
    std::vector<std::string> args{"servers", "add", "localhost:" + std::to_string(world.apiPort()),
                                  world.clientToken()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runChild(DODEVOVU_BINARY, args, {{"LV_TUNNEL_HOME", home.str()}, {"SSL_CERT_FILE", world.caFile()}},
                    input);
  }
  standin::WorldFixture world;
};

TEST_F(ServersAdd, TrustedPanelIsSavedAndListed) {
  testing_support::TempDir home;
  auto r = add(home, {"--name", "office"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Server added.\n");
  const auto saved = nlohmann::json::parse(readFile(home / "servers.json"));
  ASSERT_EQ(saved.size(), 1u);
  // The address was typed as localhost and a port; what is saved is the full API URL worked out
  // from it.
  EXPECT_EQ(saved[0]["url"], world.apiUrl());
  EXPECT_EQ(saved[0]["name"], "office");
  // A fingerprint is stored only when the user accepts a certificate by hand, as the self-signed
  // test shows.
  EXPECT_FALSE(saved[0].contains("fingerprint"));

  const auto list = runChild(DODEVOVU_BINARY, {"servers"}, {{"LV_TUNNEL_HOME", home.str()}});
  // The address column is the URL's length plus two spaces, and the heading ADDRESS takes seven of
  // that, which leaves size - 5 spaces.
  EXPECT_EQ(list.out, "SERVER  ADDRESS" + std::string(world.apiUrl().size() - 5, ' ') + "ACCOUNT\noffice  " +
                          world.apiUrl() + "\n");

  // Names are unique regardless of case: office is already saved, so OFFICE is refused, and the
  // message repeats the name as typed.
  r = add(home, {"--name", "OFFICE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "do-devovu: you already have a server called OFFICE\n");
  EXPECT_EQ(r.err.find(world.clientToken()), std::string::npos);
}

// Several adds at once, from several runs of the app: none is lost.
TEST_F(ServersAdd, AddsAtOnceAreAllKept) {
  testing_support::TempDir home;
  std::vector<std::thread> runs;
  // The vector has its full size before the threads start and each writes only its own element, so
  // no lock is needed. The -1 would show a run that never reported a status.
  std::vector<int> statuses(10, -1);
  for (int i = 0; i < 10; ++i) {
    // Each thread starts a separate process, so a lock inside one process can't help: reading,
    // adding and writing back must exclude the other runs, or a later write drops an earlier
    // server.
    runs.emplace_back([&, i] { statuses[i] = add(home, {"--name", "s" + std::to_string(i)}).status; });
  }
  for (auto& t : runs) t.join();
  EXPECT_EQ(statuses, std::vector<int>(10, 0));
  const auto saved = nlohmann::json::parse(readFile(home / "servers.json"));
  std::set<std::string> names;
  for (const auto& s : saved) names.insert(s["name"].get<std::string>());
  EXPECT_EQ(names.size(), 10u) << saved.dump();
}

// A file that isn't a list of servers is never overwritten.
TEST_F(ServersAdd, ADamagedFileIsLeftAsItIs) {
  testing_support::TempDir home;
  // Cut off in the middle of a token, as an interrupted write might leave it.
  const std::string damaged = "[{\"id\": \"s1\", \"name\": \"office\", \"token\": \"lv_";
  writeFile(home / "servers.json", damaged);
  const auto r = add(home, {"--name", "lab"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "do-devovu: " + (home / "servers.json").string() +
                       " isn't a list of servers (damaged or edited by hand): fix it, or move it away and add your "
                       "servers again\n");
  EXPECT_EQ(readFile(home / "servers.json"), damaged);
}

// A /me answer that isn't an object is no panel's.
TEST_F(ServersAdd, AnAnswerThatIsNoObjectIsRefused) {
  testing_support::TempDir home;
  // The fault replaces the data in the panel's answer with a list, then with plain text. The error
  // names the JSON kind received, array or string.
  for (const auto& [data, kind] : {std::pair{"list", "array"}, std::pair{"text", "string"}}) {
    world.setFaults({{"me_data", data}});
    const auto r = add(home, {"--name", "office"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("do-devovu: couldn't connect: json: cannot unmarshal ") + kind +
                         " into Go value of type map[string]interface {}\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home / "servers.json"));
}

TEST_F(ServersAdd, RefusedTokenAndAdministratorToken) {
  testing_support::TempDir home;
  world.setFaults({{"me_refused", true}});
  auto r = add(home, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "do-devovu: couldn't connect: Unknown or deleted token\n");
  // Without this the administrator token below would be refused too, for the wrong reason.
  world.resetFaults();

  // Built by hand because add() always passes the client token.
  const std::vector<std::string> adminArgs{"servers", "add", "localhost:" + std::to_string(world.apiPort()),
                                           world.adminToken()};
  const std::map<std::string, std::string> env{{"LV_TUNNEL_HOME", home.str()}, {"SSL_CERT_FILE", world.caFile()}};
  r = runChild(DODEVOVU_BINARY, adminArgs, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "do-devovu: this is an administrator or reseller token: also enter which hosting account to use\n");
  auto withAccount = adminArgs;
  withAccount.insert(withAccount.end(), {"--account", "Bob"});
  r = runChild(DODEVOVU_BINARY, withAccount, env);
  EXPECT_EQ(r.status, 0) << r.err;
  // The account typed as Bob is saved in lower case.
  EXPECT_EQ(nlohmann::json::parse(readFile(home / "servers.json"))[0]["account"], "bob");
}

TEST_F(ServersAdd, SelfSignedCertificateAsksAndPins) {
  world.setFaults({{"self_signed", true}});
  // The fingerprint as the notice's own command shows it.
  const auto shown = runChild("/bin/sh", {"-c", "openssl s_client -connect 127.0.0.1:" +
                                                    std::to_string(world.apiPort()) +
                                                    " -servername api.localhost </dev/null 2>/dev/null | openssl "
                                                    "x509 -noout -fingerprint -sha256"});
  // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters. A shorter
  // result means openssl gave no fingerprint, and the test stops.
  const std::string colons = shown.out.substr(shown.out.find('=') + 1, 95);
  ASSERT_EQ(colons.size(), 95u) << shown.out;

  // Only y or yes agrees, in any case, with spaces around it and with or without a line end. An
  // empty line or the end of input counts as no.
  const struct {
    std::string input;
    bool saved;
  } answers[] = {{"Y\n", true}, {" yes \n", true}, {"YES", true}, {"ye\n", false},
                 {"n\n", false}, {"\n", false},     {"", false}};
  for (const auto& a : answers) {
    // A new home for each answer, so a server saved by an earlier yes can't be mistaken for the
    // result of a later no.
    testing_support::TempDir home;
    const auto r = add(home, {}, a.input);
    // Declining is a choice, not a failure, so the status is 0 either way.
    EXPECT_EQ(r.status, 0) << testing::PrintToString(a.input) << r.err;
    EXPECT_NE(r.out.find("SHA-256 fingerprint: " + colons + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Trust this certificate? [y/N] "), std::string::npos);
    EXPECT_EQ(r.out.ends_with("Server added.\n"), a.saved) << testing::PrintToString(a.input);
    EXPECT_EQ(std::filesystem::exists(home / "servers.json"), a.saved);
    if (!a.saved) continue;
    const auto saved = nlohmann::json::parse(readFile(home / "servers.json"));
    EXPECT_EQ(saved[0]["fingerprint"], world.info().at("self_signed_sha256"));
  }
}

}  // namespace
