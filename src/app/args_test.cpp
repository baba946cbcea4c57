/*
 * Feeds lists of words to parseArgs and checks either the exact error message or the fields that
 * come back. The messages are compared whole, so rewording one in the parser, or in the target,
 * range and lifetime parsers it calls, means changing it here too. Some rows carry two mistakes on
 * purpose and so fix which check comes first.
 */
#include "app/args.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using Args = std::vector<std::string>;

// Each row must fail with exactly this message. "bad address!" with --account reports the account,
// and "80 81" with a bad host reports the host, so moving those checks in parseArgs breaks rows
// here.
TEST(ParseArgs, Errors) {
  // "--name --host x" shows that a word beginning with "-" isn't taken as a value, while
  // "--for=-1h" gets such a value through to the lifetime parser, which refuses it.
  const struct {
    Args args;
    std::string want;
  } cases[] = {
      {{"--bogus", "--help"}, "unknown option --bogus (see do-devovu --help)"},
      {{"--help", "--bogus"}, "unknown option --bogus (see do-devovu --help)"},
      {{"-help"}, "unknown option -help (see do-devovu --help)"},
      {{"---nope=1"}, "unknown option ---nope=1 (see do-devovu --help)"},
      {{"8080", "--name"}, "--name needs a value, for example --name shop"},
      {{"8080", "--name", "--host", "x"}, "--name needs a value, for example --name shop"},
      {{"8080", "--host", "-"}, "--host needs a value, for example --host mysite.test"},
      {{"--server"}, "--server needs a value, for example --server myserver"},
      {{"servers", "add", "--account"}, "--account needs a value, for example --account sarah"},
      {{"--host=a=b", "80"}, "\"a=b\" isn't a host name: use a name like mysite.test"},
      {{"80", "81"}, "one address at a time: 80 or 81"},
      {{"80", "servers"}, "one address at a time: 80 or servers"},
      {{"80", "--account", "x"}, "--account is for do-devovu servers add"},
      {{"bad address!", "--account", "x"}, "--account is for do-devovu servers add"},
      {{"80", "81", "--host=-x.test"}, "\"-x.test\" isn't a host name: use a name like mysite.test"},
      {{""}, "type the local address of your website, for example 80 or http://localhost:8080"},
      {{"0"}, "0 is not a port: use 1 to 65535"},
      {{"80", "--password=s3cret"},
       "--password takes no value: it asks for the password (or set LV_TUNNEL_PASSWORD, or use --password-file "
       "FILE), so that other users can't read it"},
      {{"80", "--password", "--password-file", "f"}, "--password and --password-file: one or the other"},
      {{"80", "--allow", "203.0.113.0/33"},
       "\"203.0.113.0/33\" isn't an address range: use one like 203.0.113.0/24 or 2001:db8::/32"},
      {{"80", "--allow"}, "--allow needs a value, for example --allow 203.0.113.0/24"},
      {{"80", "--for", "2x"}, "\"2x\" isn't a time: use one like 30m, 2h or 1d"},
      {{"80", "--for", "0h"}, "\"0h\" isn't a time: use one like 30m, 2h or 1d"},
      {{"80", "--for=-1h"}, "\"-1h\" isn't a time: use one like 30m, 2h or 1d"},
      {{"80", "--for", "h"}, "\"h\" isn't a time: use one like 30m, 2h or 1d"},
      {{"80", "--no-password=yes"}, "--no-password takes no value"},
      {{"80", "--no-rewrite=yes"}, "--no-rewrite takes no value"},
      {{"80", "--password", "--no-password"}, "--password and --no-password: one or the other"},
      {{"80", "--no-password", "--password-file", "f"}, "--password-file and --no-password: one or the other"},
      {{"80", "--allow-anyone", "--allow", "10.0.0.0/8"}, "--allow and --allow-anyone: one or the other"},
      {{"80", "--for", "2h", "--until-stopped"}, "--for and --until-stopped: one or the other"},
  };
  for (const auto& c : cases) {
    const auto r = parseArgs(c.args);
    // Has to stop the test here, because the next line reads an error that a successful parse
    // doesn't hold. The words are printed since a row has no other label.
    ASSERT_FALSE(r) << testing::PrintToString(c.args);
    EXPECT_EQ(r.error().message, c.want) << testing::PrintToString(c.args);
  }
}

// Besides the flags, this checks that parsing ends before the addresses are looked at: "version 80
// 81" would otherwise fail for having two of them.
TEST(ParseArgs, HelpAndVersionWordsCountAnywhere) {
  const struct {
    Args args;
    bool help, version;
  } cases[] = {
      {{"8080", "help"}, true, false},
      {{"servers", "--help"}, true, false},
      {{"--help", "--version"}, true, true},
      {{"-v"}, false, true},
      {{"version", "80", "81"}, false, true},  // nothing further is tested
  };
  for (const auto& c : cases) {
    const auto r = parseArgs(c.args);
    // The streamed error is evaluated only when the assertion fails, so reading it doesn't touch a
    // result that holds a value.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->help, c.help);
    EXPECT_EQ(r->version, c.version);
    // Even "8080 help" leaves the target unset, so a caller must test help and version before
    // using it.
    EXPECT_FALSE(r->target);
  }
}

TEST(ParseArgs, ShareCommand) {
  // One, two and three dashes are mixed here, and all of them must reach the same options.
  auto r = parseArgs({"http://localhost:8080", "--host", "mysite.test", "-name", "shop", "---server=mine"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(tunnel::targetText(*r->target), "http://localhost:8080");
  EXPECT_EQ(r->host, "mysite.test");
  EXPECT_EQ(r->name, "shop");
  EXPECT_EQ(r->server, "mine");
  EXPECT_FALSE(r->rest);

  // Here "servers" is the value of --name, not an address word, so this is a share of the default
  // address.
  r = parseArgs({"--name", "servers"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "servers");
  EXPECT_EQ(tunnel::targetText(*r->target), "http://localhost:80");

  // Also shows that "--account=" passes as if it weren't given, and that an empty word is a valid
  // value.
  r = parseArgs({"8080", "--name=-x", "--name", "", "--account="});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "");  // a later value replaces an earlier one

  // The parser hands the name on as it was typed; the "=" form is what lets it begin with a dash.
  r = parseArgs({"8080", "--name=-x"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "-x");

  // Who may open the link: the password is asked for, never given here.
  r = parseArgs({"--password", "8080", "--allow", "203.0.113.0/24", "--allow=2001:db8::/32", "--for", "90m"});
  ASSERT_TRUE(r) << r.error().message;
  // The option takes no value, so the "8080" after it must still arrive as the address.
  EXPECT_TRUE(r->askPassword);
  EXPECT_EQ(tunnel::targetText(*r->target), "http://localhost:8080");
  // Both spellings of --allow add to one list. The size is asserted first because the next line
  // indexes the second range.
  ASSERT_EQ(r->allow.size(), 2u);
  EXPECT_EQ(r->allow[1].text, "2001:db8::/32");
  // Chrono converts the units before comparing, so 90 minutes equals the 5400 seconds held.
  EXPECT_EQ(r->lifetime, std::chrono::minutes(90));
  r = parseArgs({"8080", "--password-file", "secret.txt", "--for", "1d"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->askPassword);
  EXPECT_EQ(r->passwordFile, "secret.txt");
  EXPECT_EQ(r->lifetime, std::chrono::hours(24));
  // A password file and a time limit alone must not set any of the flags that drop remembered
  // settings.
  EXPECT_FALSE(r->noPassword || r->allowAnyone || r->untilStopped || r->noRewrite);
  // What was set the last time is dropped by name.
  r = parseArgs({"8080", "--no-password", "--allow-anyone", "--until-stopped"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->noPassword && r->allowAnyone && r->untilStopped);
  r = parseArgs({"8080", "--no-rewrite"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->noRewrite);
}

// The bad host name is there on purpose: the servers command returns before the share checks, so
// it must not fail the parse.
TEST(ParseArgs, ServersCommand) {
  const auto r = parseArgs({"servers", "add", "panel.example", "lv_x", "--name", "N", "--account", "A", "--host", "bad host!"});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->rest);
  // Options and their values are taken out from between the words, and the words keep their order.
  EXPECT_EQ(*r->rest, (Args{"add", "panel.example", "lv_x"}));
  // A missing option makes at throw, which fails the test.
  EXPECT_EQ(r->opts.at("name"), "N");
  EXPECT_EQ(r->opts.at("account"), "A");
  EXPECT_FALSE(r->target);

  // The bare command must give a list that is present but empty, since an absent one means a
  // share.
  const auto bare = parseArgs({"servers", "--server", "x", "--host", "y"});
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->rest && bare->rest->empty());
}

}  // namespace
}  // namespace app
