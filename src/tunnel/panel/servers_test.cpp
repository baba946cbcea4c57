/*
 * Tests of the saved servers: how an address is normalised, how the notice about an unknown
 * certificate reads, and how the JSON file is written, read, changed and searched. The store tests
 * go both ways through the file: some change the list through the store and compare the bytes on
 * disk, others write the file by hand and look at what the store makes of it. Many messages are
 * compared word for word, so new wording in the code needs the same change here.
 */
#include "tunnel/panel/servers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "company/company.h"
#include "support/temp_dir.h"

namespace tunnel {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Each input ends as https, a lower-case host that begins with api., and the path /v1. "
// API.Example.COM " loses its spaces and capitals and gains no second api., while port 8443 is
// kept.
TEST(NormalizeURL, Accepts) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"example.com", "https://api.example.com/v1"},
      {" API.Example.COM ", "https://api.example.com/v1"},
      {"https://example.com:8443/", "https://api.example.com:8443/v1"},
      {"api.example.com/v1/", "https://api.example.com/v1"},
      {"https://api.example.com/v1//", "https://api.example.com/v1"},
  };
  for (const auto& c : cases) {
    const auto got = NormalizeURL(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

// Plain http has a message of its own; the other inputs share the general one. The long name is
// 250 + 4 = 254 characters with its prefix, one more than DNS allows, and 0 and 99999 lie on
// either side of the valid ports.
TEST(NormalizeURL, Refuses) {
  const std::string general =
      "that doesn't look like your ZE Vuzed's address (example: example.com or https://api.example.com/v1)";
  const struct {
    std::string in, want;
  } cases[] = {
      {"http://example.com", "use the https:// address (tokens must never travel unencrypted)"},
      {"https://example.com/v2", general},
      {"example.com/panel", general},
      {"https://example.com/v1?x=1", general},
      {"https://example.com/v1#top", general},
      {"ftp://example.com", general},
      {"my_panel.example", general},
      {std::string(250, 'a'), general},  // too long a name once "api." comes first
      {"example.com:99999", general},
      {"example.com:0", general},
      {"", general},
  };
  for (const auto& c : cases) {
    const auto got = NormalizeURL(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message, c.want) << c.in;
    EXPECT_EQ(got.error().field, "url");
  }
}

// A SHA-256 digest is 64 hex digits, shown as 32 pairs. The short input "abc" settles the odd
// length: AB is printed and the lone c is dropped.
TEST(UntrustedNotice, ShowsPairsInUpperCase) {
  const std::string fp = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string notice = UntrustedNotice(fp);
  EXPECT_EQ(notice,
            "This server's certificate isn't from a known authority (a self-signed certificate).\n"
            "SHA-256 fingerprint: "
            "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF\n"
            "Check it on the server first: openssl s_client -connect localhost:" +
                company::APIPortString() +
                " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256\n");
  EXPECT_NE(UntrustedNotice("abc").find("SHA-256 fingerprint: AB\n"), std::string::npos);
}

// The values go to the fields by position, so a field moved within Server must be moved here too.
// The empty strings are fields left unset, which the file then omits.
Server saved(const std::string& id, const std::string& name) {
  return Server{id, name, "https://api." + name + ".example/v1", "lv_token", "", "", "2026-01-01", ""};
}

class ServersStore : public testing::Test {
 protected:
  testing_support::TempDir dir;
  // Must stay declared after dir, whose path it is built from. The fixture is made anew for each
  // test, so no file carries over.
  Servers servers{(dir / "servers.json").string()};
};

TEST_F(ServersStore, WritesInItsFormatAndNullWhenEmpty) {
  Server first = saved("s1", "office");
  first.Account = "sarah";
  first.Fingerprint = "ab";
  ASSERT_TRUE(servers.Update([&](std::vector<Server> l) -> util::Result<std::vector<Server>> {
    l.push_back(first);
    l.push_back(saved("s2", "lab"));
    return l;
  }));
  // The whole file is compared, so indentation, key order and the missing final newline all count.
  // The second server has no account or fingerprint, and its entry has no such keys rather than
  // empty ones.
  EXPECT_EQ(readFile(dir / "servers.json"),
            "[\n  {\n    \"id\": \"s1\",\n    \"name\": \"office\",\n    \"url\": \"https://api.office.example/v1\",\n"
            "    \"token\": \"lv_token\",\n    \"account\": \"sarah\",\n    \"fingerprint\": \"ab\",\n"
            "    \"added\": \"2026-01-01\"\n  },\n  {\n    \"id\": \"s2\",\n    \"name\": \"lab\",\n"
            "    \"url\": \"https://api.lab.example/v1\",\n    \"token\": \"lv_token\",\n    \"added\": \"2026-01-01\"\n  }\n]");
  struct stat st {};
  ASSERT_EQ(stat((dir / "servers.json").c_str(), &st), 0);
  // The mask drops the file type bits from the mode. Only the owner may read the file, because it
  // holds API tokens.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Removing an unknown id is a success that leaves both servers in place, so callers need not
  // look first.
  ASSERT_TRUE(servers.Remove("nothing"));
  EXPECT_EQ(servers.List().size(), 2u);
  ASSERT_TRUE(servers.Remove("s1"));
  ASSERT_TRUE(servers.Remove("s2"));
  EXPECT_EQ(readFile(dir / "servers.json"), "null");
  EXPECT_TRUE(servers.List().empty());
}

// The callback's error comes back unchanged and stops the write, so the file keeps the bytes it
// had.
TEST_F(ServersStore, AFailedChangeWritesNothing) {
  writeFile(dir / "servers.json", "[]");
  const auto r = servers.Update([](std::vector<Server>) -> util::Result<std::vector<Server>> {
    return util::fail("no");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no");
  EXPECT_EQ(readFile(dir / "servers.json"), "[]");
}

TEST_F(ServersStore, ReadsWhatDecodes) {
  const struct {
    std::string file;
    std::size_t count;
  } cases[] = {
      {"not json", 0},
      {"{\"id\": \"s1\"}", 0},
      {"null", 0},
      {R"([{"id": "s1", "name": 5}, {"id": "s2", "name": "lab"}])", 2},
  };
  for (const auto& c : cases) {
    writeFile(dir / "servers.json", c.file);
    EXPECT_EQ(servers.List().size(), c.count) << c.file;
  }
  // This reads the file of the last case, still on disk after the loop, so that case must stay
  // last. Its name of the wrong kind costs the entry only that field, not its place in the list.
  EXPECT_EQ(servers.List()[0].ID, "s1");
  EXPECT_EQ(servers.List()[0].Name, "");
}

TEST_F(ServersStore, LeavesOutWhatIsNoServerSaysSoAndKeepsItInTheFile) {
  const std::string file = (dir / "servers.json").string();
  // Entries are numbered from 1 by their place in the file, good ones included: a bad entry right
  // after one server is entry 2.
  const auto skipped = [&](int n, const std::string& shown) {
    return "entry " + std::to_string(n) + " of " + file + " isn't a server (" + shown +
           "): it is left out, and kept in the file as it is";
  };
  // A string name alone makes a server, listed with an empty id, while a name of 5 with a URL but
  // no id does not. Long entries are cut in the warning: the opening quote and 59 x make 60
  // characters, then the ellipsis.
  const struct {
    std::string file;
    std::vector<std::string> ids, warnings;
    std::string others;  // what a change writes after the servers
  } cases[] = {
      {"[1]", {}, {skipped(1, "1")}, "[1]"},
      {R"([{"id": "s1", "name": "lab"}, [1], "x", null, {}, {"name": 5, "url": "u"}, {"name": "office"}])",
       {"s1", ""},
       {skipped(2, "[1]"), skipped(3, "\"x\""), skipped(4, "null"), skipped(5, "{}"),
        skipped(6, R"({"name":5,"url":"u"})")},
       R"([[1], "x", null, {}, {"name": 5, "url": "u"}])"},
      // Shown safe for a terminal, and short.
      {R"(["\u202e\u001b[2J", ")" + std::string(100, 'x') + "\"]",
       {},
       {skipped(1, "\"\\u202e\\u001b[2J\""), skipped(2, "\"" + std::string(59, 'x') + "\u2026")},
       R"(["\u202e\u001b[2J", ")" + std::string(100, 'x') + "\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(dir / "servers.json", c.file);
    std::vector<std::string> warned;
    // Set anew in each round, since it refers to that round's own vector.
    servers.Warn = [&](const std::string& m) { warned.push_back(m); };
    std::vector<std::string> ids;
    for (const auto& s : servers.List()) ids.push_back(s.ID);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(warned, c.warnings);

    // A change keeps every entry: the servers first, then the others as written.
    ASSERT_TRUE(servers.Remove("no such id"));
    const auto after = nlohmann::ordered_json::parse(readFile(dir / "servers.json"));
    ASSERT_EQ(after.size(), c.ids.size() + nlohmann::ordered_json::parse(c.others).size()) << after.dump();
    // Skips the servers at the front and gathers the rest into an array. In the second case that
    // is 2 servers, then 5 other entries.
    const nlohmann::ordered_json written(after.begin() + static_cast<std::ptrdiff_t>(c.ids.size()), after.end());
    EXPECT_EQ(written, nlohmann::ordered_json::parse(c.others));
    // The file is read twice, once by List and once by Remove, and each reading gives the full set
    // of warnings.
    EXPECT_EQ(warned.size(), 2 * c.warnings.size()) << "a change warns too";
  }
}

// Find takes an id or a name in any case, but never part of one: "s" matches nothing although
// three ids begin with it.
TEST_F(ServersStore, FindAndPick) {
  writeFile(dir / "servers.json",
            R"([{"id": "s1", "name": "Prod"}, {"id": "s2", "name": "prod"}, {"id": "s3", "name": "larkvee"}])");
  EXPECT_EQ(servers.Find("PROD")->ID, "s1");  // the earlier entry wins
  EXPECT_EQ(servers.Find("s2")->ID, "s2");
  const auto missing = servers.Find("s");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no saved server called \"s\"");

  const std::string key = (dir / "device.key").string();
  // The empty name and the exact "larkvee" both mean the public server, even with a saved server
  // of that name. Only another spelling, as in "LARKVEE" below, reaches the saved one.
  for (const char* name : {"", "larkvee"}) {
    const auto pub = servers.Pick(name, key);
    ASSERT_TRUE(pub) << pub.error().message;
    EXPECT_EQ(pub->ID, "larkvee");
    EXPECT_EQ(pub->Name, company::CompanyDomain());
    EXPECT_EQ(pub->URL, PublicAPI());
    EXPECT_EQ(pub->Device.size(), 64u);
    EXPECT_TRUE(pub->Token.empty());
  }
  EXPECT_EQ(servers.Pick("LARKVEE", key)->ID, "s3");

  // The path treats device.key as a directory, so no key can be made there. Only the start of the
  // message is compared, as the rest is the reason for the failure.
  const auto noKey = servers.Pick("", (dir / "device.key" / "x").string());
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().message.rfind("couldn't make this computer's tunnel key: ", 0), 0u);
}

// The first case has a bad address and a bad token and reports the address, which shows the order
// of the checks. Each later case has a good address, and the last a good token too, so that the
// intended check is the one that fails.
TEST_F(ServersStore, AddChecksInputBeforeAnyNetworkCall) {
  const struct {
    std::string address, token, account, message, field;
  } cases[] = {
      {"http://x.example", "lv_0", "", "use the https:// address (tokens must never travel unencrypted)", "url"},
      {"x.example", "LV_" + std::string(48, 'a'), "", "paste the whole API token (it starts with lv_)", "token"},
      {"x.example", std::string(48, 'a'), "", "paste the whole API token (it starts with lv_)", "token"},
      {"x.example", "lv_" + std::string(48, 'A'), "", "paste the whole API token (it starts with lv_)", "token"},
      {"x.example", "lv_" + std::string(48, 'a'), "9shop", "invalid account name", ""},
  };
  for (const auto& c : cases) {
    const auto r = servers.Add(c.address, c.token, "", c.account, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().field, c.field);
  }
  // No refused call may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "servers.json"));
}

}  // namespace
}  // namespace tunnel
