/*
 * Turns the command's words into a cliArgs. A first pass over the words sets the help and version
 * flags, sets addresses apart and stores each option's value, failing on an unknown option or a
 * missing value. What follows depends on that pass: help or version ends the parse, a leading
 * "servers" hands over its words and options unexamined, and anything else is a share whose
 * options and address are then checked. The first error found is the one returned, so the order of
 * the checks decides which message a command with several mistakes gets.
 */
#include "app/args.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/link_limits.h"
#include "company/company.h"

namespace app {
namespace {

// The pointer leads into the constant table, so it stays good for the whole run. Names must match
// in full: "--" alone leaves an empty name and is reported as unknown.
const KnownOption* findOption(std::string_view name) {
  for (const auto& o : knownOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// A lone "-" and an empty word count as addresses here, so it is parseTarget that judges them.
bool isOption(const std::string& arg) { return !arg.empty() && arg[0] == '-' && arg != "-"; }

}  // namespace

util::Result<cliArgs> parseArgs(const std::vector<std::string>& args) {
  cliArgs out;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Matched before options, so these words count anywhere except as the value of the option
    // before them: "--name help" names the link "help". The loop goes on instead of returning, so
    // "--help --bogus" still reports the unknown option.
    if (arg == "-h" || arg == "--help" || arg == "help") {
      out.help = true;
      continue;
    }
    if (arg == "-v" || arg == "--version" || arg == "version") {
      out.version = true;
      continue;
    }
    if (!isOption(arg)) {
      positional.push_back(arg);
      continue;
    }
    std::string_view word = arg;
    // Any number of dashes is accepted. For a word of dashes alone the search gives npos, and the
    // min keeps remove_prefix within the word.
    word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
    // The first "=" splits the word, so "--host=a=b" has the value "a=b". Without one, eq is npos
    // and substr takes the whole word as the name.
    const auto eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    const KnownOption* option = findOption(name);
    if (option == nullptr) return util::fail(fmt::format("unknown option {} (see do-devovu --help)", arg));
    std::string value;
    if (option->example.empty()) {
      // The message repeats only the option's name, never the password typed after it.
      if (eq != std::string_view::npos && name == "password") {
        return util::fail(fmt::format("--{} takes no value: it asks for the password (or set LV_TUNNEL_PASSWORD, "
                                      "or use --password-file FILE), so that other users can't read it",
                                      name));
      }
      if (eq != std::string_view::npos) return util::fail(fmt::format("--{} takes no value", name));
    } else if (eq != std::string_view::npos) {
      value = word.substr(eq + 1);
    } else {
      // A value that begins with "-" can only be given as --name=value.
      if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-')) {
        return util::fail(
            fmt::format("--{} needs a value, for example --{} {}", name, name, option->example));
      }
      // Steps over the value, so the loop doesn't read it as an address or a help word. An empty
      // word is accepted as a value.
      value = args[++i];
    }
    // Ranges add up over repeated --allow, while opts keeps only the last text. They are parsed at
    // once, so a bad range fails even beside --help or servers.
    if (name == "allow") out.allow.push_back(TRY(tunnel::parseRange(value)));
    if (name == "password") out.askPassword = true;
    // An option without a value is stored with an empty one, so whether it was given has to be
    // asked with contains.
    out.opts[std::string(name)] = std::move(value);
  }

  if (out.help || out.version) return out;
  // Counts only as the first address word: "80 servers" is refused below as two addresses.
  if (!positional.empty() && positional[0] == "servers") {
    out.rest.emplace(positional.begin() + 1, positional.end());
    return out;
  }
  // Gives the same empty text for an option left out and one given empty, which is why
  // "--account=" passes the next check.
  const auto opt = [&](const char* key) {
    const auto it = out.opts.find(key);
    return it == out.opts.end() ? std::string() : it->second;
  };
  if (!opt("account").empty()) return util::fail("--account is for do-devovu servers add");
  out.host = opt("host");
  out.name = opt("name");
  out.server = opt("server");
  out.passwordFile = opt("password-file");
  if (out.askPassword && !out.passwordFile.empty()) return util::fail("--password and --password-file: one or the other");
  // Asks contains, so that an empty "--for=" is an error and not a share without a time limit.
  if (out.opts.contains("for")) out.lifetime = TRY(parseLifetime(opt("for")));
  out.noPassword = out.opts.contains("no-password");
  out.allowAnyone = out.opts.contains("allow-anyone");
  out.untilStopped = out.opts.contains("until-stopped");
  out.noRewrite = out.opts.contains("no-rewrite");
  const auto both = [&](const char* one, const char* other) { return out.opts.contains(one) && out.opts.contains(other); };
  // The first pair spells out its type so that the others can be plain braces.
  for (const auto& [one, other] : {std::pair{"password", "no-password"}, {"password-file", "no-password"},
                                   {"allow", "allow-anyone"}, {"for", "until-stopped"}}) {
    if (both(one, other)) return util::fail(fmt::format("--{} and --{}: one or the other", one, other));
  }
  // Runs before the addresses are counted, so a bad host name is reported ahead of a second
  // address.
  TRY(tunnel::checkHostHeader(out.host));
  if (positional.size() >= 2) {
    return util::fail(fmt::format("one address at a time: {} or {}", positional[0], positional[1]));
  }
  out.target = TRY(tunnel::parseTarget(positional.empty() ? "http://localhost:80" : positional[0]));
  return out;
}

// The placeholders are numbered because the tunnel domain appears more than once. A literal brace
// added to this text would have to be doubled.
std::string helpText() {
  const std::string tunnel = company::bareDomain(company::TunnelDomain());
  return fmt::format(
      R"(DO Devovu {0} — share a website on this computer at a public link.

Usage:
  do-devovu                      open the window
  do-devovu PORT                 share http://localhost:PORT
  do-devovu ADDRESS              share a local address (http://localhost:8080, https://localhost:8444/shop)
  do-devovu ADDRESS --host NAME  send NAME as the Host header (for virtual hosts like mysite.test)
  do-devovu ADDRESS --name LINK  share it at https://LINK.{1}
  do-devovu ADDRESS --server <name> [--name <link>]
                                 DO Devovu: https://<link>.<tunnel domain> through your server
  do-devovu ADDRESS --password   ask for a password visitors must give (or set LV_TUNNEL_PASSWORD,
                                 or --password-file FILE)
  do-devovu ADDRESS --allow 203.0.113.0/24
                                 let in only these visitor addresses (repeat for more)
  do-devovu ADDRESS --for 2h     stop sharing by itself after 30m, 2h, 1d…
                                 An address shared again keeps its password, allowed addresses and
                                 time limit; --no-password, --allow-anyone, --until-stopped drop them
  do-devovu ADDRESS --no-rewrite pass pages as the site wrote them (its own address in pages,
                                 scripts and cookies isn't replaced by the link)
  do-devovu servers              your saved servers
  do-devovu servers add <your ZE Vuzed's domain> <lv_token> [--name N] [--account A]
  do-devovu servers remove <server>
  do-devovu --version            print the version
  do-devovu --help               print this help

Examples:
  do-devovu 80
  do-devovu http://localhost:8080 --host mysite.test --name shop

Each address gets its own link, https://<name>.{1}, the same every time, with no account.
Anyone with the link can open your local website while DO Devovu runs. Ctrl+C stops it.
Nothing on this computer listens for the internet: DO Devovu connects out to the tunnel server.

Help: https://docs.{2}/tunnel/app/
)",
      appVersion, tunnel, company::CompanyDomain());
}

}  // namespace app
