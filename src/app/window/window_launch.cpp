#include "app/window/window_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "app/window/launch_page.h"
#include "company/company.h"
#include "platform/browser.h"
#include "platform/message_box.h"

namespace app::window {
namespace {

constexpr int windowSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the signal pipe; the pipe holds what arrived, and one
// byte is all the waiting side needs.
int signalWriteEnd = -1;

extern "C" void onWindowSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(signalWriteEnd, &byte, 1);
  errno = saved;
}

// A pipe that becomes readable when one of the window's signals arrives.
// Handlers, not a blocked mask: threads that already run would otherwise
// still take the signal's default action. Both ends stay open for the
// process's life, since a handler may write at any moment.
int catchWindowSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  signalWriteEnd = fds[1];
  struct sigaction action {};
  action.sa_handler = onWindowSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : windowSignals) ::sigaction(sig, &action, nullptr);
  return fds[0];
}

bool signalArrived(int readEnd, std::chrono::milliseconds limit) {
  if (readEnd < 0) {
    std::this_thread::sleep_for(limit);
    return false;
  }
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

void showWindow(windowServer& server, const std::string& launchURL) {
  std::optional<LaunchPage> page;
  const char* noWindow = std::getenv("LV_TUNNEL_NO_WINDOW");
  if (noWindow != nullptr && *noWindow != '\0') {
    std::cout << "DO Devovu window (this link works once, within 2 minutes): " << launchURL << std::endl;
  } else {
    auto made = LaunchPage::create(server.dir, launchURL);
    if (made) {
      page.emplace(std::move(*made));
      // Under the desktop entry's id, so the desktop shows the window as ours.
      platform::OpenAppWindowSized(page->url(), 460, 760, company::AppID());
    } else {
      // Never the launch link itself on a command line: see LaunchPage.
      platform::MessageBox("DO Devovu", "DO Devovu couldn't open its window: " + made.error().message);
      server.requestQuit();
      return;
    }
  }
  // Returns once quit is set, by itself or below; joined on the way out.
  const std::jthread watcher([&server] { server.watchClosed(); });
  const int signals = catchWindowSignals();
  constexpr std::chrono::milliseconds tick{200};
  while (!server.waitQuit(Clock::now() + tick)) {
    if (signalArrived(signals, std::chrono::milliseconds{0})) {
      server.requestQuit();
      return;
    }
    // Its code spent or expired, the page has nothing left to open.
    if (page && server.codesLeft() == 0) page.reset();
  }
}

}  // namespace app::window
