/*
 * Turns errno values into lower-case reasons and joins them with operation and path.
 */
#include "platform/sys_error.h"

#include <string>
#include <system_error>

namespace platform {

std::string sysReason(int err) {
  std::string text = std::generic_category().message(err);
  // Only a leading ASCII capital changes: 'N' - 'A' + 'a' is 'n', so "No such" becomes "no such".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::unexpected<util::Error> pathError(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += sysReason(err);
  return util::fail(std::move(message));
}

}  // namespace platform
