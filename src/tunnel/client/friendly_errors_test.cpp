/*
 * Runs FriendlyError over a table of raw messages and compares the full wording of the results.
 * One server name, host and port serve the whole table, so a changed sentence, a changed order of
 * the rules or a change in the stripping shows up as a failed row.
 */
#include "tunnel/client/friendly_errors.h"

#include <gtest/gtest.h>

#include "tunnel/panel/identity.h"

namespace tunnel {
namespace {

TEST(FriendlyError, RulesInOrder) {
  // AppName is a global that several messages quote. It is set to a known value here and put back
  // at the end, so that other tests in the program see the old one.
  const std::string saved = AppName;
  AppName = "DO Devovu";
  // Expected twice: for an empty message and for a login prefix with no cause behind it.
  const std::string silence =
      "couldn't reach the tunnel server tunnel.example:7000 of myserver within 40 seconds. Check your internet "
      "connection, and that port 7000 isn't blocked by a firewall (on this network or on the server)";
  // Expected for a text that also contains "certificate", which pins the refused rule ahead of the
  // certificate rule.
  const std::string refused =
      "the tunnel server tunnel.example:7000 isn't answering (connection refused): the tunnel service on myserver is "
      "stopped. Its administrator checks HQ › Tunnels";
  // Shared by two rows, a proxy name that already exists and a router conflict, which have to read
  // the same to the user.
  const std::string conflict =
      "this link is already connected from somewhere else (another DO Devovu window or computer): stop it there, or "
      "pick another link name";
  // Rows worth keeping when the rules change: the timeout and session shutdown rows carry both the
  // login prefix and the trailing note, so they fail if either is left on; the capitalised refusal
  // shows that matching is case-sensitive; the last row starts with the note itself and must come
  // through uncut.
  const struct {
    std::string in, want;
  } cases[] = {
      {"", silence},
      {"login to the server failed: ", silence},
      {"login to the server failed: dial tcp 203.0.113.7:7000: i/o timeout. With loginFailExit enabled, no "
       "additional retries will be attempted",
       "couldn't connect to the tunnel server tunnel.example:7000 (no answer): port 7000 is probably blocked by a "
       "firewall, on this network or on the server (ufw allow 7000/tcp)"},
      {"unknown or removed tunnel key",
       "the server doesn't know this link's key any more (it may have been deleted in the panel): share again to make "
       "it fresh"},
      {"dial tcp: connection refused, certificate", refused},
      {"Connection Refused", "the tunnel on myserver said: Connection Refused"},
      {"context deadline exceeded", "couldn't connect to the tunnel server tunnel.example:7000 (no answer): port 7000 "
                                    "is probably blocked by a firewall, on this network or on the server (ufw allow "
                                    "7000/tcp)"},
      {"lookup tunnel.example: no such host",
       "the tunnel server's address tunnel.example can't be found (DNS). Check your internet connection; if it "
       "persists, the administrator of myserver checks the endpoint address in HQ › Tunnels"},
      {"tls: failed to verify certificate: x509: certificate signed by unknown authority",
       "the tunnel server tunnel.example:7000 didn't show the certificate myserver announced, so DO Devovu didn't "
       "connect: tls: failed to verify certificate: x509: certificate signed by unknown authority"},
      {"login to the server failed: session shutdown. With loginFailExit enabled, no additional retries will be "
       "attempted",
       "the tunnel server tunnel.example:7000 ended the connection before DO Devovu could log in (session shutdown): "
       "it may not have shown the certificate myserver announced, or it may not be a tunnel server"},
      {"token in login doesn't match token from configuration",
       "the tunnel server refused the server key myserver sent (it was changed): share again to get the current one"},
      {"proxy [alice.shop] already exists", conflict},
      {"router config conflict", conflict},
      {"the tunnel client stopped", "the tunnel on myserver said: the tunnel client stopped"},
      {". With loginFailExit x", "the tunnel on myserver said: . With loginFailExit x"},
  };
  // EXPECT rather than ASSERT: a failed row doesn't leave the function, so the remaining rows run
  // and AppName is still restored. The input is printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(FriendlyError(c.in, "myserver", "tunnel.example", 7000), c.want) << c.in;
  AppName = saved;
}

}  // namespace
}  // namespace tunnel
