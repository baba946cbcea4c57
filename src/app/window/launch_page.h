// A page on disk that forwards the browser to the window's launch link.
// A browser's command line can be read by every user of the machine (in
// /proc), so the one-time code travels in a file only the user can read.
#pragma once

#include <string>

#include "util/error.h"

namespace app::window {

class LaunchPage {
 public:
  // Writes the page, mode 0600, in $XDG_RUNTIME_DIR when it is the user's
  // own private folder, else in a private folder inside the data directory.
  [[nodiscard]] static util::Result<LaunchPage> create(const std::string& dataDir, const std::string& launchURL);
  LaunchPage(LaunchPage&& other) noexcept;
  LaunchPage& operator=(LaunchPage&&) = delete;
  LaunchPage(const LaunchPage&) = delete;
  ~LaunchPage();

  // The page's file:// URL, to give the browser.
  const std::string& url() const { return url_; }
  // Removes the page; safe to call more than once.
  void remove();

 private:
  LaunchPage(std::string path, std::string url) : path_(std::move(path)), url_(std::move(url)) {}
  std::string path_;
  std::string url_;
};

}  // namespace app::window
