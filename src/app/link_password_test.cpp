/*
 * Runs linkPassword() over pairs of a password file and an environment value, and checks which one
 * wins or which error comes back. The terminal is left out: no test here sets askPassword.
 */
#include "app/link_password.h"

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace app {
namespace {

TEST(LinkPassword, FromAFilesFirstLineOrTheEnvironmentAndNeverEmpty) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv env;
  env.set("LV_TUNNEL_PASSWORD", std::nullopt);
  // An empty error means the call must succeed; want is then the password, or none for a share
  // without one.
  const struct {
    std::string file;  // its text; none: no --password-file
    std::optional<std::string> environment;
    std::optional<std::string> want;
    std::string error;
  } cases[] = {
      {"", std::nullopt, std::nullopt, ""},
      {"", "fröm:env", "fröm:env", ""},
      {"s3cret: one\r\nsecond line\n", std::nullopt, "s3cret: one", ""},
      {"s3cret", "the file wins", "s3cret", ""},
      {"\nnot the first line", std::nullopt, std::nullopt, "is empty"},
      {std::string(1025, 'x'), std::nullopt, std::nullopt, "is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    cliArgs args;
    if (!c.file.empty()) {
      args.passwordFile = (dir / "password").string();
      testing_support::writeFile(args.passwordFile, c.file);
    }
    // Set or cleared for each case, so no value carries over from the one before.
    env.set("LV_TUNNEL_PASSWORD", c.environment);
    const auto got = linkPassword(args);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.file;
      // Only a part is compared, as the message also holds the path of the temporary file.
      EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want) << c.file;
  }
  // A file that was named but can't be read must be an error, not a share without a password.
  cliArgs missing;
  missing.passwordFile = (dir / "nothing here").string();
  EXPECT_FALSE(linkPassword(missing));
}

}  // namespace
}  // namespace app
