/*
 * Rewrites a client failure as advice to the user. The text is first stripped of the wrapping frpc
 * puts around a login failure, then tested against a list of known phrases. The first match
 * returns, so the order of the tests is part of the behaviour, and text that matches nothing is
 * passed on behind the server's name.
 */
#include "tunnel/client/friendly_errors.h"

#include "tunnel/panel/identity.h"

namespace tunnel {

std::string FriendlyError(const std::string& message, const std::string& server, const std::string& address,
                          int port) {
  const std::string p = std::to_string(port);
  const std::string endpoint = address + ":" + p;
  std::string m = message;
  // 28 is the length of this prefix, with its final space.
  if (m.starts_with("login to the server failed: ")) m.erase(0, 28);
  // Drops the note frpc adds after the cause. At position 0 there is no cause before it, so the
  // text is kept whole instead of turning into the empty message that means silence.
  if (const auto cut = m.find(". With loginFailExit"); cut != std::string::npos && cut > 0) m.resize(cut);

  // Tested after the stripping, so a login prefix with nothing behind it counts as silence too.
  if (m.empty()) {
    return "couldn't reach the tunnel server " + endpoint + " of " + server +
           " within 40 seconds. Check your internet connection, and that port " + p +
           " isn't blocked by a firewall (on this network or on the server)";
  }
  // The phrase tests are case-sensitive: "Connection Refused" misses the next one and reaches the
  // last line.
  if (m.contains("unknown or removed tunnel key")) {
    return "the server doesn't know this link's key any more (it may have been deleted in the panel): share again to "
           "make it fresh";
  }
  if (m.contains("connection refused")) {
    return "the tunnel server " + endpoint + " isn't answering (connection refused): the tunnel service on " + server +
           " is stopped. Its administrator checks HQ \u203a Tunnels";
  }
  if (m.contains("i/o timeout") || m.contains("deadline exceeded")) {
    return "couldn't connect to the tunnel server " + endpoint + " (no answer): port " + p +
           " is probably blocked by a firewall, on this network or on the server (ufw allow " + p + "/tcp)";
  }
  if (m.contains("no such host")) {
    return "the tunnel server's address " + address +
           " can't be found (DNS). Check your internet connection; if it persists, the administrator of " + server +
           " checks the endpoint address in HQ \u203a Tunnels";
  }
  // Broad, as the bare word "certificate" is enough, so it stays below the network causes: a
  // refused connection that also mentions a certificate is reported as refused. The original text
  // is kept at the end, since it says what was wrong with the certificate.
  if (m.contains("x509:") || m.contains("certificate")) {
    return "the tunnel server " + endpoint + " didn't show the certificate " + server + " announced, so " + AppName +
           " didn't connect: " + m;
  }
  // frpc's multiplexer reports a failed TLS handshake this way about half of
  // the time, and a server that closes at once the same way.
  if (m == "session shutdown" || m == "EOF") {
    return "the tunnel server " + endpoint + " ended the connection before " + AppName +
           " could log in (" + m + "): it may not have shown the certificate " + server +
           " announced, or it may not be a tunnel server";
  }
  if (m.contains("token in login doesn't match") || m.contains("authorization failed")) {
    return "the tunnel server refused the server key " + server + " sent (it was changed): share again to get the "
           "current one";
  }
  // The tunnel service words a link name held by another client as a router conflict.
  if (m.contains("already exists") || m.contains("is already used") || m.contains("router config conflict")) {
    return "this link is already connected from somewhere else (another " + AppName +
           " window or computer): stop it there, or pick another link name";
  }
  return "the tunnel on " + server + " said: " + m;
}

}  // namespace tunnel
