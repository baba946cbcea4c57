// do-devovu servers, run as a person would, over a prepared servers.json.
// Adding a server talks to a panel and is tested against the stand-in panel.
#include <gtest/gtest.h>

#include "support/child.h"
#include "support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::runChild;
using testing_support::writeFile;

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

class ServersCommand : public testing::Test {
 protected:
  testing_support::ChildResult run(const std::vector<std::string>& args) {
    return runChild(DODEVOVU_BINARY, args, {{"LV_TUNNEL_HOME", home.str()}});
  }
  testing_support::TempDir home;
};

TEST_F(ServersCommand, ListsSavedServers) {
  auto r = run({"servers"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No servers yet. Add one: do-devovu servers add example.com lv_… [--account NAME]\n");
  EXPECT_FALSE(std::filesystem::exists(home / "servers.json"));

  writeFile(home / "servers.json", twoServers);
  r = run({"servers", "--server", "x", "--host", "y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "SERVER  ADDRESS                              ACCOUNT\n"
            "office  https://api.example.com/v1           sarah\n"
            "lab     https://api.lab.example.net:8443/v1\n");
  EXPECT_EQ(r.out.find("lv_"), std::string::npos);  // tokens are never shown
}

TEST_F(ServersCommand, Errors) {
  writeFile(home / "servers.json", twoServers);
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
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(readFile(home / "servers.json"), twoServers);
}

TEST_F(ServersCommand, RemovesByNameInAnyCaseOrByID) {
  writeFile(home / "servers.json", twoServers);
  auto r = run({"servers", "remove", "OFFICE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run({"servers"}).out, "SERVER  ADDRESS                              ACCOUNT\nlab     https://api.lab.example.net:8443/v1\n");

  r = run({"servers", "remove", "s1700000000000000002"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(home / "servers.json"), "null");
  EXPECT_EQ(run({"servers"}).out.rfind("No servers yet.", 0), 0u);
}

}  // namespace
