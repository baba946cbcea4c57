#pragma once

#include <string>

namespace platform {

// Shows title and text in a message box (zenity from the PATH) and waits
// until the user closes it. Without zenity, writes "title: text" as one
// line to standard error instead. Errors are ignored.
void MessageBox(const std::string& title, const std::string& text);

}  // namespace platform
