#pragma once

#include <functional>
#include <string>

namespace tunnel {

// Progress for the user: a level ("info", "ok" or "warn") and a sentence.
using Logf = std::function<void(const std::string& level, const std::string& message)>;

}  // namespace tunnel
