/*
 * Gathers the full paths of the known browsers found on the PATH, then spawns them in list order
 * until one yields a pid. Only when none does is the URL handed to ShellOpen, whose result is
 * dropped.
 */
#include "platform/browser.h"

#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "platform/file_exists.h"
#include "platform/look_path.h"
#include "platform/shell_open.h"
#include "platform/spawn.h"

namespace platform {

void OpenAppWindowSized(const std::string& url, int width, int height, std::string_view windowClass) {
  std::vector<std::string> found;
  for (const auto name : appBrowsers) {
    if (auto path = lookPath(std::string(name))) found.push_back(std::move(*path));
  }
  std::vector<std::string> args{"--app=" + url, fmt::format("--window-size={},{}", width, height), "--new-window"};
  if (!windowClass.empty()) args.push_back(fmt::format("--class={}", windowClass));
  SpawnOptions options;
  options.searchPath = false;
  options.newSession = true;
  for (const auto& path : found) {
    // A program may have gone since lookPath saw it.
    if (!fileExists(path)) continue;
    const auto pid = spawnProgram(path, args, options);
    if (!pid) continue;
    // Only collected: when the browser ends says nothing about the window.
    try {
      // The thread outlives this call, so it takes the pid by value and refers to nothing on this
      // stack.
      std::thread([pid = *pid] { waitChild(pid); }).detach();
    } catch (const std::system_error&) {
    }
    return;
  }
  std::ignore = ShellOpen(url);
}

}  // namespace platform
