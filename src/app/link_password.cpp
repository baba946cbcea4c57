/*
 * Gets the link's password from one of three places, tried in this order: the terminal, the first
 * line of a file, the environment. The first place that applies decides, and an error there is
 * returned without trying the next. Each password passes through checked(), which refuses an empty
 * or too long one and names the place in its message.
 */
#include "app/link_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/read_file.h"
#include "platform/unique_fd.h"
#include "tunnel/relay/password.h"
#include "util/defer.h"

namespace app {
namespace {

constexpr std::size_t kLongest = tunnel::kLongestPassword;

// One line typed on the controlling terminal, its echo off meanwhile.
util::Result<std::string> askOnTerminal() {
  const platform::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios before{};
  if (!tty || ::tcgetattr(tty.get(), &before) != 0) {
    return util::fail("--password asks on the terminal, and there is none here: set LV_TUNNEL_PASSWORD or use "
                      "--password-file FILE");
  }
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The newline is still echoed, so what is printed next starts on a line of its own.
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(tty.get(), TCSAFLUSH, &quiet);
  // Declared after tty, so it runs before the terminal is closed. TCSAFLUSH also discards what is
  // left unread of a line that was too long.
  const util::Defer restore([&] { ::tcsetattr(tty.get(), TCSAFLUSH, &before); });
  constexpr std::string_view kPrompt = "Password for the link: ";
  [[maybe_unused]] const auto shown = ::write(tty.get(), kPrompt.data(), kPrompt.size());
  std::string line;
  // Stops at one byte over kLongest, which is enough for checked() to refuse the line and keeps an
  // endless one from growing the string.
  for (char c; line.size() <= kLongest;) {
    const ssize_t n = ::read(tty.get(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

util::Result<std::string> checked(std::string password, const std::string& from) {
  if (password.empty()) return util::fail("the password " + from + " is empty");
  if (password.size() > kLongest) return util::fail("the password " + from + " is longer than 1024 bytes");
  return password;
}

}  // namespace

util::Result<std::optional<std::string>> linkPassword(const cliArgs& args) {
  if (args.askPassword) {
    std::string typed = TRY(askOnTerminal());
    return TRY(checked(std::move(typed), "typed"));
  }
  if (!args.passwordFile.empty()) {
    std::string text = TRY(platform::readFile(args.passwordFile));
    // Its first line, as a file written by an editor or echo has it.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return TRY(checked(std::move(text), "in " + args.passwordFile));
  }
  const char* env = std::getenv("LV_TUNNEL_PASSWORD");
  // A variable that is set but empty counts as not set, whereas an empty file is an error.
  if (env != nullptr && *env != '\0') return TRY(checked(env, "in LV_TUNNEL_PASSWORD"));
  return std::nullopt;
}

}  // namespace app
