/*
 * Builds frpc's configuration text and checks the server-sent values that go with it. TLSFiles
 * writes the CA file for a link and returns its path with the name to expect on the certificate,
 * the two values Config takes for its TLS lines. CheckServerAddr and HostFrom vet an address and a
 * link's URL; they share the host name pattern with TLSFiles.
 */
#include "tunnel/client/frpc_config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <re2/re2.h>

#include "platform/atomic_write.h"
#include "platform/make_dirs.h"
#include "tunnel/client/public_roots.h"
#include "tunnel/panel/identity.h"
#include "util/json_text.h"
#include "util/quote.h"
#include "util/strings.h"

namespace tunnel {
namespace {

// Dot-separated labels of 1 to 63 characters (1 + 61 + 1), with hyphens only inside a label. The
// pattern doesn't limit the whole length, takes no trailing dot, and also matches a dotted IPv4
// address.
const re2::RE2& hostName() {
  static const re2::RE2 pattern(R"(^(?i)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$)");
  return pattern;
}

// A TOML basic string, written as a JSON string literal. frpc expands
// {{ … }} template actions before it reads the file, so braces are escaped
// too: a server-sent value must not make frpc read the user's environment.
// TOML takes no raw DEL either, which JSON leaves as it is.
std::string quoted(const std::string& s) {
  std::string out = util::jsonText(nlohmann::json(s));
  out = util::replaceAll(util::replaceAll(out, "{", "\\u007b"), "}", "\\u007d");
  return util::replaceAll(out, "\x7f", "\\u007f");
}

// Loopback, unspecified, link-local or multicast: nothing a tunnel server can be.
bool unusableIP(const std::string& addr, bool& isIP) {
  unsigned char b[16];
  if (inet_pton(AF_INET, addr.c_str(), b) == 1) {
    isIP = true;
  } else if (inet_pton(AF_INET6, addr.c_str(), b) == 1) {
    isIP = true;
    // An IPv4 address written as IPv6 has these 12 bytes in front. Its last four bytes move to the
    // start of b and go through the IPv4 tests below, so mapped 127, 0, 0, 1 is still found to be
    // loopback.
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped, mapped + 12, b)) {
      std::copy(b + 12, b + 16, b);
    } else {
      const bool zeroHead = std::all_of(b, b + 15, [](unsigned char x) { return x == 0; });
      const bool loopback = zeroHead && b[15] == 1;
      const bool unspecified = zeroHead && b[15] == 0;
      // The top ten bits decide, so the second byte may be 0x80 to 0xbf: 0xbf & 0xc0 is 0x80,
      // while 0xc0 & 0xc0 is not.
      const bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
      const bool multicast = b[0] == 0xff;
      return loopback || unspecified || linkLocal || multicast;
    }
  } else {
    isIP = false;
    return false;
  }
  const bool loopback = b[0] == 127;
  const bool unspecified = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  const bool linkLocal = b[0] == 169 && b[1] == 254;
  const bool multicast = b[0] >= 224 && b[0] <= 239;
  return loopback || unspecified || linkLocal || multicast;
}

}  // namespace

std::string Config(int localPort, const std::string& caPath, const std::string& serverName, const Client& c) {
  std::string tls;
  if (!caPath.empty()) {
    tls = "transport.tls.trustedCaFile = " + quoted(caPath) + "\n" + "transport.tls.serverName = " +
          quoted(serverName) + "\n";
  }
  return fmt::format(
      "# DO Devovu: {} (made by {})\n"
      "serverAddr = {}\n"
      "serverPort = {}\n"
      "loginFailExit = true\n"
      "auth.token = {}\n"
      "user = {}\n"
      "metadatas.token = {}\n"
      "transport.tls.enable = true\n"
      "{}"
      "log.to = \"console\"\n"
      "log.level = \"info\"\n"
      "log.disablePrintColor = true\n"
      "\n"
      "[[proxies]]\n"
      "name = {}\n"
      "type = \"http\"\n"
      "localIP = \"127.0.0.1\"\n"
      "localPort = {}\n"
      "subdomain = {}\n"
      "# marks tunnel visitors, so the web server keeps them away from phpMyAdmin and Larkvee's own pages\n"
      "requestHeaders.set.{} = \"1\"\n",
      c.URL, AppName, quoted(c.ServerAddr), c.ServerPort, quoted(c.AuthToken), quoted(c.User), quoted(c.Key), tls,
      quoted(c.Name), localPort, quoted(c.Name), util::toLower(tunnelHeader));
}

// Picks the CA in order: a certificate sent by the server, then the public roots, then none. The
// name is checked before any file is written.
util::Result<TLSChoice> TLSFiles(const std::string& tunnelsDir, const std::string& name, const Client& c) {
  const std::string serverName = c.TLSServerName.empty() ? c.ServerAddr : c.TLSServerName;
  if (!re2::RE2::FullMatch(serverName, hostName())) {
    return util::fail("the server sent a tunnel address that isn't a host name: " + util::quote(serverName));
  }
  // A failure here shows in the write below.
  std::ignore = platform::makeDirs(tunnelsDir, 0700);
  const auto dir = std::filesystem::path(tunnelsDir);
  if (c.TLSCA.contains("-----BEGIN CERTIFICATE-----")) {
    // One file per link name, so links with different CAs don't overwrite each other; the public
    // roots below are the same for all and share one file.
    const std::string path = (dir / (name + "-ca.pem")).string();
    TRY(platform::WriteFileAtomic(path, c.TLSCA, 0600));
    return TLSChoice{path, serverName};
  }
  // Set but empty counts as unset.
  const char* verify = std::getenv("LARKVEE_TUNNEL_VERIFY");
  if (c.TLSCA == "public" || !c.TLSServerName.empty() || (verify != nullptr && *verify != '\0')) {
    const std::string path = (dir / "public-ca.pem").string();
    TRY(platform::WriteFileAtomic(path, publicRoots, 0600));
    return TLSChoice{path, serverName};
  }
  // No file and no name; with an empty path Config writes neither TLS line.
  return TLSChoice{};
}

// IP addresses are judged by range, everything else as a host name. Empty text is neither and
// fails the pattern.
util::Status CheckServerAddr(const std::string& addr) {
  bool isIP = false;
  if (unusableIP(addr, isIP)) return util::fail(addr + " is not a tunnel server address");
  if (isIP) return {};
  std::string host = addr;
  // One final dot is legal in a full DNS name. It has to go before the comparisons, or
  // "localhost." would slip past them, and so would capitals without the lower-casing.
  if (host.ends_with(".")) host.pop_back();
  host = util::toLower(host);
  if (!re2::RE2::FullMatch(host, hostName()) || host == "localhost" || host.ends_with(".localhost")) {
    return util::fail(util::quote(addr) + " is not a host name");
  }
  return {};
}

// Gives the bare lower-case host of an https URL: "Shop.Example/" after the scheme becomes
// "shop.example". A port, a path or a user name brings in characters the pattern lacks, so such
// URLs yield none.
std::optional<std::string> HostFrom(const std::string& url) {
  if (!url.starts_with("https://")) return std::nullopt;
  std::string host = url.substr(8);
  if (host.ends_with("/")) host.pop_back();
  host = util::toLower(host);
  // 253 is the longest a DNS name can be in text form; the dot rules out single-label names.
  if (host.size() > 253 || host.find('.') == std::string::npos || !re2::RE2::FullMatch(host, hostName())) {
    return std::nullopt;
  }
  return host;
}

}  // namespace tunnel
