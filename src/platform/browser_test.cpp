/*
 * Runs OpenAppWindowSized against a PATH that holds only a temporary folder, so browsers installed
 * on the machine cannot be picked. A recording program stands in for the browser and writes its
 * arguments to a file, which each test waits for and compares in full.
 */
#include "platform/browser.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/fake_program.h"
#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A browser that exists but cannot be started is passed over for the next.
TEST(OpenAppWindowSized, PassesOverABrowserThatWillNotStart) {
  testing_support::TempDir tmp;
  // The literal is split because \x7f would otherwise take the E as another hex digit; 12 counts
  // the escape and the 11 characters after it.
  testing_support::writeFile(tmp / "google-chrome", std::string("\x7f" "ELF garbage", 12));
  fs::permissions(tmp / "google-chrome", fs::perms::owner_all);
  // The last name in appBrowsers, so the whole list is walked before it is reached.
  testing_support::writeRecordingProgram(tmp / "vivaldi", tmp / "args");
  testing_support::ScopedEnv env;
  env.set("PATH", tmp.str());

  OpenAppWindowSized("http://127.0.0.1:1/?c=ab", 300, 200);
  // The call returns without waiting for the browser, so the file may appear later.
  ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(tmp / "args"); }));
  EXPECT_EQ(testing_support::readFile(tmp / "args"),
            "--app=http://127.0.0.1:1/?c=ab\n--window-size=300,200\n--new-window\n");
}

// The window class, when asked for, comes last.
TEST(OpenAppWindowSized, AsksForTheWindowClass) {
  testing_support::TempDir tmp;
  testing_support::writeRecordingProgram(tmp / "chromium", tmp / "args");
  testing_support::ScopedEnv env;
  env.set("PATH", tmp.str());

  OpenAppWindowSized("http://127.0.0.1:1/?c=ab", 300, 200, "org.example.App");
  ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(tmp / "args"); }));
  EXPECT_EQ(testing_support::readFile(tmp / "args"),
            "--app=http://127.0.0.1:1/?c=ab\n--window-size=300,200\n--new-window\n--class=org.example.App\n");
}

}  // namespace
}  // namespace platform
