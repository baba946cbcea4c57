// Runs the built program as a person would and checks what it prints.
#include <gtest/gtest.h>

#include "company/company.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runChild;

// The whole help text as printed, down to spaces and the final line feed. The domains in it are
// written out, so it fits only a build that uses these two.
constexpr const char* defaultHelp =
    R"(DO Devovu 1.0.0 — share a website on this computer at a public link.

Usage:
  do-devovu                      open the window
  do-devovu PORT                 share http://localhost:PORT
  do-devovu ADDRESS              share a local address (http://localhost:8080, https://localhost:8444/shop)
  do-devovu ADDRESS --host NAME  send NAME as the Host header (for virtual hosts like mysite.test)
  do-devovu ADDRESS --name LINK  share it at https://LINK.larkvee-tunnel.example
  do-devovu ADDRESS --server <name> [--name <link>]
                                 DO Devovu: https://<link>.<tunnel domain> through your server
  do-devovu ADDRESS --password   ask for a password visitors must give (or set LV_TUNNEL_PASSWORD,
                                 or --password-file FILE)
  do-devovu ADDRESS --allow 203.0.113.0/24
                                 let in only these visitor addresses (repeat for more)
  do-devovu ADDRESS --for 2h     stop sharing by itself after 30m, 2h, 1d…
                                 An address shared again keeps its password, allowed addresses and
                                 time limit; --no-password, --allow-anyone, --until-stopped drop them
  do-devovu ADDRESS --no-rewrite pass pages as the site wrote them (its own address in pages,
                                 scripts and cookies isn't replaced by the link)
  do-devovu servers              your saved servers
  do-devovu servers add <your ZE Vuzed's domain> <lv_token> [--name N] [--account A]
  do-devovu servers remove <server>
  do-devovu --version            print the version
  do-devovu --help               print this help

Examples:
  do-devovu 80
  do-devovu http://localhost:8080 --host mysite.test --name shop

Each address gets its own link, https://<name>.larkvee-tunnel.example, the same every time, with no account.
Anyone with the link can open your local website while DO Devovu runs. Ctrl+C stops it.
Nothing on this computer listens for the internet: DO Devovu connects out to the tunnel server.

Help: https://docs.larkvee.example/tunnel/app/
)";

// Runs the program with a temporary home of its own. Google Test builds a new fixture for each
// test, so runs within one test share the directory and different tests don't.
class Program : public testing::Test {
 protected:
  testing_support::ChildResult run(const std::vector<std::string>& args) {
    return runChild(DODEVOVU_BINARY, args, {{"LV_TUNNEL_HOME", home.str()}});
  }
  testing_support::TempDir home;
};

TEST_F(Program, HelpTextByteForByte) {
  // Under other domains the comparison would fail on the names alone, so the test is skipped
  // instead.
  if (company::CompanyDomain() != "larkvee.example" || company::TunnelDomain() != "larkvee-tunnel.example") {
    GTEST_SKIP() << "built with other branding";
  }
  // Help wins wherever it is asked for: after an address, after a subcommand and ahead of
  // --version.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"8080", "help"}, {"servers", "--help"}, {"--help", "--version"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, defaultHelp) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Program, Version) {
  for (const auto& word : {"--version", "-v", "version"}) {
    const auto r = run({word});
    EXPECT_EQ(r.status, 0);
    // The version also opens the help text above, so both change together.
    EXPECT_EQ(r.out, "DO Devovu 1.0.0\n");
  }
}

// A command line that can't be understood ends with status 2 and leaves standard output empty, so
// a script reading that output doesn't take an error for a result.
TEST_F(Program, CommandLineErrorsGoToStandardErrorWithStatus2) {
  // Bad input is quoted with escapes, so a control byte or line feed in an argument can't act on
  // the terminal or break the message in two. An unknown option is reported even when --help
  // follows it. 70000 is read as a port out of range, while 100000 nines are taken for a host name
  // and repeated in full.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{""}, "do-devovu: type the local address of your website, for example 80 or http://localhost:8080\n"},
      {{"--bogus", "--help"}, "do-devovu: unknown option --bogus (see do-devovu --help)\n"},
      {{"8080", "--name"}, "do-devovu: --name needs a value, for example --name shop\n"},
      {{"70000"}, "do-devovu: 70000 is not a port: use 1 to 65535\n"},
      {{"80", "81"}, "do-devovu: one address at a time: 80 or 81\n"},
      {{"\xff\xfe"}, "do-devovu: \"\\xff\\xfe\" isn't a host name\n"},
      {{"a\x1b[31m"}, "do-devovu: \"http://a\\x1b[31m\" isn't a local address: use a port (80) or an address like "
                      "http://localhost:8080\n"},
      {{"--host", "bad\nhost"}, "do-devovu: \"bad\\nhost\" isn't a host name: use a name like mysite.test\n"},
      {{std::string(100000, '9')}, "do-devovu: \"" + std::string(100000, '9') + "\" isn't a host name\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    // Compared whole, so extra lines such as a usage hint would fail too.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
