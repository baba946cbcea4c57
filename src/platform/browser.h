// Opens the window's page as a small app window of a Chromium-family
// browser, or in whatever the desktop opens links with.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// Tried in this order; the first that starts wins.
inline constexpr std::array<std::string_view, 8> appBrowsers{
    "google-chrome", "google-chrome-stable", "chromium",  "chromium-browser",
    "microsoft-edge", "microsoft-edge-stable", "brave-browser", "vivaldi",
};

// Never fails: without a browser that starts, the link goes to xdg-open.
// The browser runs in a session of its own, so neither Ctrl+C in our
// terminal nor our exit reaches it.
void OpenAppWindowSized(const std::string& url, int width, int height);

}  // namespace platform
