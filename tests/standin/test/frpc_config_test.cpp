// The stand-in frpc's reading of its configuration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "frpc/config_template.h"
#include "test/app_config.h"
#include "test/frpc_process.h"

namespace standin::test {
namespace {

using namespace std::chrono_literals;

// The unclosed action starts on the second line of its input, hence "frp:2" in the expected error.
// A variable missing from env is not an error but expands to "<no value>".
TEST(StandinFrpcConfig, TemplateExpandsEnvironmentAndRefusesOtherActions) {
  const frpc::Environment env = {{"LINK_KEY", "k1"}};
  struct Case {
    std::string in;
    std::string out;  // or the error
    bool ok;
  };
  const Case cases[] = {
      {"metadatas.token = \"{{ .Envs.LINK_KEY }}\"", "metadatas.token = \"k1\"", true},
      {"a = \"{{.Envs.NOT_SET}}\"", "a = \"<no value>\"", true},
      {"a = 1 {{/* note */}}", "a = 1 ", true},
      {"a = 1\nb = \"{{ .Envs.LINK_KEY\"", "template: frp:2: unclosed action", false},
      {"a = \"{{ env \"X\" }}\"", "template: frp:1: function \"env\" not defined", false},
  };
  for (const auto& c : cases) {
    const auto expanded = frpc::expandTemplate(c.in, env);
    // Asserted first, because the next line reads either the value or the error, depending on
    // c.ok.
    ASSERT_EQ(expanded.has_value(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *expanded : expanded.error(), c.out) << c.in;
  }
}

// A fresh directory for one test case, deleted with its contents when the case ends.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X's in place, so it needs a writable string, and path is taken from it
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-frpc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

TEST(StandinFrpcConfig, BadFilesPrintOnePlainLineAndExitOne) {
  AppConfigValues values{"https://web.tunnel.localhost", "tunnel.test", 7000, "t", "alice", "k", "", "", "web", 8080};
  const std::string good = appConfig(values);
  struct Case {
    std::string name;
    std::string text;  // empty: no file at all
    std::string line;  // regular expression for the one line printed
  };
  const Case cases[] = {
      {"missing file", "", "open .*/frpc\\.toml: no such file or directory"},
      {"malformed TOML", std::regex_replace(good, std::regex("user = \"alice\""), "user = \"alice"),
       "toml: line 6, column \\d+: .+"},
      {"unknown key", std::regex_replace(good, std::regex("user = "), "usr = "), "json: unknown field \"usr\""},
      {"wrong type", std::regex_replace(good, std::regex("serverPort = 7000"), "serverPort = \"7000\""),
       "json: cannot unmarshal string into Go struct field ClientConfig.serverPort of type int"},
      {"missing key", std::regex_replace(good, std::regex("metadatas.token = \"k\"\n"), ""),
       "stand-in frpc: the configuration has no \"metadatas.token\", which the app always writes"},
      {"broken template", std::regex_replace(good, std::regex("\"k\""), "\"{{ .Envs.K\""),
       "template: frp:7: unclosed action"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const auto path = folder.path / "frpc.toml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the process starts.
    if (!c.text.empty()) std::ofstream(path) << c.text;
    FrpcProcess frpc(STANDIN_FRPC_BIN, path.string(), {});
    ASSERT_EQ(frpc.waitExit(20s), 1) << c.name << "\n" << frpc.output();
    const auto lines = frpc.lines();
    // Must hold before lines[0] is read, and it also catches extra output.
    ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << frpc.output();
    // regex_match has to cover the whole line, so a time stamp or colour code around the message
    // would fail the case.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.line))) << c.name << ": " << lines[0];
  }
}

}  // namespace
}  // namespace standin::test
