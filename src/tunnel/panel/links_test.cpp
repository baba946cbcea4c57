/*
 * Runs APIError over a table of panel messages and compares the full resulting text. The cases
 * cover both phrases of each branch that accepts two, the plan refusal for both kinds of server,
 * and messages that must come back unchanged.
 */
#include "tunnel/panel/links.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

TEST(APIError, PlainWordsForKnownRefusals) {
  // The eight strings follow the member order of Server, so a member added or moved there changes
  // what these values fill. The last one, the device key, is empty, which makes this a saved
  // panel.
  const Server panel{"s1", "office", "", "lv_x", "", "", "", ""};
  Server pub = panel;
  pub.Name = "larkvee.example";
  // Any non-empty device key makes isPublic() true; the value itself doesn't matter to this test.
  pub.Device = "k";
  const struct {
    std::string message;
    // A reference, so both servers must outlive the table.
    const Server& server;
    std::string want;
  } cases[] = {
      {"Error: No such endpoint here", panel,
       "office doesn't have DO Devovu yet: its administrator updates the server panel (re-dorev update)"},
      {"Unknown endpoint", pub,
       "larkvee.example doesn't have DO Devovu yet: its administrator updates the server panel (re-dorev update)"},
      {"Tunnels isn't in your plan", pub, "free DO Devovu links aren't offered by larkvee.example right now. Try again later"},
      {"Tunnels isn't in your plan", panel, "office doesn't offer DO Devovu: it runs only on the publisher's own server"},
      {"Unknown or deleted token", panel,
       "office doesn't accept this computer's API token any more: make a new one in its panel (Password & security › "
       "API tokens) and add the server again"},
      {"Send an API token", panel,
       "office doesn't accept this computer's API token any more: make a new one in its panel (Password & security › "
       "API tokens) and add the server again"},
      {"This token is read-only", panel,
       "the API token for office is read-only: make a \"Read & change\" token in its panel (Password & security › API "
       "tokens) and add the server again"},
      {"needs Read & change", panel,
       "the API token for office is read-only: make a \"Read & change\" token in its panel (Password & security › API "
       "tokens) and add the server again"},
      {"no such endpoint", panel, "no such endpoint"},  // case-sensitive
      {"something else", panel, "something else"},
  };
  for (const auto& c : cases) {
    // The input message is printed on failure, since the loop's line alone wouldn't tell which
    // case broke.
    EXPECT_EQ(APIError(util::Error{c.message, {}, util::ErrorKind::Plain, {}}, c.server).message, c.want) << c.message;
  }
}

}  // namespace
}  // namespace tunnel
