/*
 * Carries out the servers subcommands: with no further word it lists the saved servers, else it
 * adds or removes one or prints their names. serversCommand() opens the data directory and passes
 * its servers on to serversCmd(), which chooses by the first word of args.rest. The names command
 * branches off before that, since it must not make a folder. Failures come back in the Status and
 * aren't written to out.
 */
#include "app/servers_command.h"

#include <istream>
#include <ostream>

#include "app/settings.h"
#include "app/shares.h"
#include "app/table_writer.h"
#include "util/strings.h"
#include "util/terminal_text.h"

namespace app {
namespace {

// An option that wasn't given and one given as empty text both come out as an empty string.
std::string option(const cliArgs& args, const char* name) {
  const auto it = args.opts.find(name);
  return it == args.opts.end() ? "" : it->second;
}

util::Status list(const tunnel::Servers& servers, std::ostream& out) {
  const auto saved = servers.List();
  if (saved.empty()) {
    out << "No servers yet. Add one: do-devovu servers add example.com lv_\u2026 [--account NAME]\n";
  } else {
    std::vector<std::vector<std::string>> rows{{"SERVER", "ADDRESS", "ACCOUNT"}};
    // servers.json is outside input like any other.
    for (const auto& s : saved) {
      rows.push_back({util::terminalText(s.Name), util::terminalText(s.URL), util::terminalText(s.Account)});
    }
    out << alignColumns(rows);
  }
  // The stream may hold the text back, so a full disk or a closed pipe might show only once it is
  // flushed.
  out.flush();
  if (!out) return util::fail("couldn't write the list of servers");
  return {};
}

util::Status add(const tunnel::Servers& servers, std::ostream& out, std::istream& in, const cliArgs& args) {
  const auto& rest = *args.rest;
  // rest[0] is the word "add" itself, so the domain is rest[1] and the token rest[2].
  if (rest.size() < 3) {
    return util::fail("usage: do-devovu servers add <your ZE Vuzed's domain> <token> [--name NAME] [--account ACCOUNT]");
  }
  const std::string name = option(args, "name"), account = option(args, "account");
  // The first try names no fingerprint. If it fails over an untrusted certificate, the user is
  // shown the fingerprint from that error, and the second try passes on exactly that one.
  auto added = servers.Add(rest[1], rest[2], name, account, "");
  if (!added && added.error().is(util::ErrorKind::UntrustedCert)) {
    const std::string fp = added.error().fingerprint;
    out << tunnel::UntrustedNotice(fp) << "Trust this certificate? [y/N] " << std::flush;
    std::string answer;
    std::getline(in, answer);
    answer = util::toLower(util::trimSpace(answer));
    // Only y or yes goes on, in upper or lower case and with spaces around it. The end of input
    // leaves the answer empty and so counts as no. Declining adds nothing and isn't an error.
    if (answer != "y" && answer != "yes") return {};
    added = servers.Add(rest[1], rest[2], name, account, fp);
  }
  // By now this is the result of the second try if there was one, so a failure of either ends
  // here.
  if (!added) return std::unexpected(added.error());
  out << "Server added.\n" << std::flush;
  return {};
}

util::Status remove(const tunnel::Servers& servers, const cliArgs& args) {
  const auto& rest = *args.rest;
  if (rest.size() < 2) return util::fail("usage: do-devovu servers remove <name>");
  const auto found = servers.Find(rest[1]);
  if (!found) return util::fail("no server called " + rest[1]);
  return servers.Remove(found->ID);
}

// For shell completion: reads servers.json and nothing else, and makes
// no folder. A name the terminal couldn't show as it is isn't offered.
util::Status names(std::ostream& out) {
  const auto dir = readableDataDir();
  // Having no readable folder counts as having no names to offer, not as a failure.
  if (!dir) return {};
  for (const auto& s : shares(*dir).servers().List()) {
    if (!s.Name.empty() && util::terminalText(s.Name) == s.Name) out << s.Name << '\n';
  }
  out.flush();
  if (!out) return util::fail("couldn't write the names of the servers");
  return {};
}

}  // namespace

util::Status serversCmd(const tunnel::Servers& servers, std::ostream& out, std::istream& in, const cliArgs& args) {
  const auto& rest = *args.rest;
  if (rest.empty()) return list(servers, out);
  if (rest[0] == "add") return add(servers, out, in, args);
  if (rest[0] == "remove") return remove(servers, args);
  return util::fail("unknown servers command " + rest[0] + " (see do-devovu --help)");
}

util::Status serversCommand(const cliArgs& args, std::ostream& out, std::istream& in) {
  // Must come before usableDataDir(), which may make a folder.
  if (!args.rest->empty() && (*args.rest)[0] == "names") return names(out);
  const auto manager = newShares(TRY(usableDataDir()));
  return serversCmd(manager->servers(), out, in, args);
}

}  // namespace app
