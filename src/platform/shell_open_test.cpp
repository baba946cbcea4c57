/*
 * Puts a script named xdg-open on an otherwise empty PATH and checks what ShellOpen hands it. The
 * script writes down its process id, argument count and first argument. From that file the test
 * learns both that the link arrived whole and which /proc entry has to vanish.
 */
#include "platform/shell_open.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::eventually;

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(ShellOpen, StartsXdgOpenWithTheLinkAndReapsIt) {
  TempDir bin, out;
  const fs::path seen = out / "seen";
  // Records its process id and arguments, written whole by a rename.
  testing_support::writeFile(bin / "xdg-open",
                             "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' $$ $# \"$1\" > '" + seen.string() +
                                 ".tmp'\nmv '" + seen.string() + ".tmp' '" + seen.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms(0755));
  testing_support::ScopedEnv env;
  // Only the fake can be found now; the script sets a PATH of its own because it needs mv.
  env.set("PATH", bin.str());

  // The "&" and the space would split the link if a shell parsed it; an argument count of 1 shows
  // that none did.
  const std::string link = "http://127.0.0.1:4000/?a=1&b=two words";
  auto opened = ShellOpen(link);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;

  // ShellOpen returns without waiting, so the script may not have run yet.
  ASSERT_TRUE(eventually([&] { return fs::exists(seen); }));
  const std::string text = testing_support::readFile(seen);
  const std::string pid = text.substr(0, text.find('\n'));
  EXPECT_EQ(text, pid + "\n1\n" + link + "\n");
  // A zombie keeps its /proc entry until it is reaped.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + pid); })) << "xdg-open was not reaped";
}

TEST(ShellOpen, ReportsAMissingXdgOpen) {
  TempDir empty;
  testing_support::ScopedEnv env;
  env.set("PATH", empty.str());
  auto opened = ShellOpen("http://127.0.0.1:4000/");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message, "exec: \"xdg-open\": executable file not found in $PATH");
}

}  // namespace
}  // namespace platform
