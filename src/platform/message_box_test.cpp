/*
 * Puts a shell script named zenity, or nothing at all, on the PATH and looks at what MessageBox
 * passes to it or writes to standard error. The redirection lives in an inner scope, so descriptor
 * 2 is restored before the checks run and can report failures.
 */
#include "platform/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Everything written to file descriptor 2 while it lives goes to a file.
class StderrToFile {
 public:
  // saved_ is declared before fd_, so the old descriptor is duplicated before anything replaces
  // it.
  explicit StderrToFile(const fs::path& file)
      : saved_(dup(STDERR_FILENO)), fd_(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    dup2(fd_, STDERR_FILENO);
  }
  ~StderrToFile() {
    // Closing saved_ before this would lose the original standard error.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fd_);
  }

 private:
  int saved_;
  int fd_;
};

TEST(MessageBox, RunsZenityAndWaitsForIt) {
  TempDir bin, out;
  const fs::path seen = out / "seen";
  // Prints the argument count and then one argument per line, so a title split at its space would
  // change the 3.
  testing_support::writeFile(bin / "zenity",
                             "#!/bin/sh\nprintf '%s\\n' $# \"$@\" > '" + seen.string() + "'\n");
  fs::permissions(bin / "zenity", fs::perms(0755));
  testing_support::ScopedEnv env;
  env.set("PATH", bin.str());

  {
    StderrToFile err(out / "stderr");
    MessageBox("DO Devovu", "The window couldn't start: no browser");
  }
  // Read without polling: MessageBox returns only after the script has ended.
  EXPECT_EQ(testing_support::readFile(seen),
            "3\n--info\n--title=DO Devovu\n--text=The window couldn't start: no browser\n");
  EXPECT_EQ(testing_support::readFile(out / "stderr"), "");
}

TEST(MessageBox, WithoutZenityWritesOneLineToStandardError) {
  TempDir empty, out;
  testing_support::ScopedEnv env;
  // An empty folder as the whole PATH hides a zenity installed on the machine.
  env.set("PATH", empty.str());
  {
    StderrToFile err(out / "stderr");
    MessageBox("DO Devovu", "no browser found");
  }
  EXPECT_EQ(testing_support::readFile(out / "stderr"), "DO Devovu: no browser found\n");
}

}  // namespace
}  // namespace platform
