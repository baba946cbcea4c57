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
// terminal nor our exit reaches it. windowClass, when given, is asked for
// as the window's class, so that the desktop shows the window under the
// desktop entry of that name; Chromium honours it on X11 when this start
// is the browser's first.
void OpenAppWindowSized(const std::string& url, int width, int height, std::string_view windowClass = {});

}  // namespace platform
