/*
 * Parses the words once and picks the command: a parse error ends with status 2, help wins over
 * version, and a share's own status is passed on as it is.
 */
#include "app/cli.h"

#include <ostream>

#include "app/args.h"
#include "app/servers_command.h"
#include "app/share_command.h"
#include "util/terminal_text.h"

namespace app {

int runCLI(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
  const auto parsed = parseArgs(args);
  if (!parsed) {
    err << "do-devovu: " << util::terminalText(parsed.error().message, true) << '\n' << std::flush;
    return 2;
  }
  if (parsed->help) {
    out << helpText() << std::flush;
    return 0;
  }
  if (parsed->version) {
    out << "DO Devovu " << appVersion << '\n' << std::flush;
    return 0;
  }
  // The list is present even for a bare "servers", so its presence decides, not its length.
  if (!parsed->rest) return shareCommand(*parsed, out);
  if (const auto done = serversCommand(*parsed, out, in); !done) {
    err << "do-devovu: " << util::terminalText(done.error().message, true) << '\n' << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace app
