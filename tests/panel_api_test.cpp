// The panel API client against the stand-in panel over real HTTPS.
#include <gtest/gtest.h>

#include "fixture/world_fixture.h"
#include "support/scoped_process.h"
#include "support/silent_server.h"
#include <fstream>
#include <set>

#include "tunnel/panel/api.h"
#include "tunnel/panel/connection_pool.h"
#include "tunnel/panel/identity.h"
#include "tunnel/panel/links.h"

namespace tunnel {
namespace {

class PanelAPI : public testing::Test {
 protected:
  // This must come before the first call: the client takes its trusted roots from SSL_CERT_FILE,
  // and without the world's own CA a call would end as UntrustedCert.
  PanelAPI() { env.set("SSL_CERT_FILE", world.caFile()); }

  // The two servers share one address and differ in credential. The token here goes out as a
  // Bearer authorization header; device() leaves it empty and ends with a key, which goes out as
  // x-lv-device.
  Server panel() const { return Server{"s1", "office", world.apiUrl(), world.clientToken(), "", "", "", ""}; }
  Server device() const { return Server{"larkvee", "larkvee.example", world.apiUrl(), "", "", "", "", "k1"}; }

  // Declared before env, so it is built first and outlives it; the constructor then needs only a
  // finished world to ask for caFile().
  standin::WorldFixture world;
  testing_support::ScopedEnv env;
};

TEST_F(PanelAPI, PanelAndDeviceEachListTheirOwnLinks) {
  ASSERT_TRUE(Create(panel(), "shop", 8080));
  ASSERT_TRUE(Create(device(), "blog", 9090));
  Info byPanel, byDevice;
  ASSERT_TRUE(Tunnels(panel(), byPanel));
  ASSERT_TRUE(Tunnels(device(), byDevice));
  // The size is asserted, not just expected, because the next lines index the first element. It
  // also proves the separation: two links exist in this world, and each credential sees one.
  ASSERT_EQ(byPanel.Tunnels.size(), 1u);
  EXPECT_EQ(byPanel.Tunnels[0].Name, "shop");
  EXPECT_EQ(byPanel.Tunnels[0].Port, 8080);
  EXPECT_EQ(byPanel.Tunnels[0].URL, "https://shop." + world.tunnelDomain());
  ASSERT_EQ(byDevice.Tunnels.size(), 1u);
  EXPECT_EQ(byDevice.Tunnels[0].Name, "blog");
  EXPECT_TRUE(byPanel.Enabled);
  EXPECT_EQ(byPanel.Domain, world.tunnelDomain());

  const auto client = ClientSettings(panel(), "shop");
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ(client->Name, "shop");
  EXPECT_FALSE(client->Key.empty());
  EXPECT_EQ(client->AuthToken, world.authToken());
  EXPECT_NE(client->TLSCA.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  // A SHA-256 is 32 bytes, so 64 hex digits. at() throws when the platform is absent, which fails
  // the test too.
  EXPECT_EQ(client->SHA256.at("linux_amd64").size(), 64u);

  // A panel's link is not the device's.
  EXPECT_FALSE(ClientSettings(device(), "shop"));
  const auto endpoint = GetEndpoint(device());
  ASSERT_TRUE(endpoint) << endpoint.error().message;
  EXPECT_EQ(endpoint->ServerPort, world.tunnelPort());
}

// An admin token alone doesn't say whose links are meant, so listing without an account is
// refused. Once Account is set, both creating and listing act on that account.
TEST_F(PanelAPI, AccountQuery) {
  Server admin = panel();
  admin.Token = world.adminToken();
  Info info;
  const auto noAccount = Tunnels(admin, info);
  ASSERT_FALSE(noAccount);
  admin.Account = "bob";
  ASSERT_TRUE(Create(admin, "bobs", 1000));
  ASSERT_TRUE(Tunnels(admin, info));
  ASSERT_EQ(info.Tunnels.size(), 1u);
  EXPECT_EQ(info.Tunnels[0].Name, "bobs");
}

// The JSON body, not the HTTP status, decides whether a call succeeded. The status only supplies
// the words when the body gives none.
TEST_F(PanelAPI, Envelope) {
  world.setFaults({{"empty_object", true}});
  auto r = CallJSON(panel(), "GET", "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "200 OK");

  // The earlier fault is switched off by name in the same call, so that one fault at a time shapes
  // the answer. Here a well-formed body succeeds in spite of its status 500.
  world.setFaults({{"empty_object", false}, {"json_status", 500}});
  r = CallJSON(panel(), "GET", "/me");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["role"], "client");

  world.setFaults({{"json_status", 0}, {"html_502", true}});
  r = CallJSON(panel(), "GET", "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "that address didn't answer like an ZE Vuzed (HTTP 502)");

  world.setFaults({{"html_502", false}, {"empty_error", true}});
  r = CallJSON(panel(), "GET", "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "500 Internal Server Error");
}

TEST_F(PanelAPI, RedirectPolicy) {
  // Four redirects within the same address are still followed; the first case below shows that
  // five are too many.
  world.setFaults({{"redirect", "same"}, {"redirect_count", 4}});
  EXPECT_TRUE(CallJSON(panel(), "GET", "/me"));

  world.setFaults({{"redirect_count", 5}});
  const struct {
    nlohmann::json faults;
    std::string cause;
  } refused[] = {
      {{{"redirect", "same"}, {"redirect_count", 5}}, "too many redirects"},
      {{{"redirect", "other_host"}}, "the server sent a redirect to another address"},
      {{{"redirect", "to_http"}}, "the server sent a redirect to another address"},
  };
  for (const auto& c : refused) {
    world.setFaults(c.faults);
    const auto r = CallJSON(panel(), "GET", "/me");
    ASSERT_FALSE(r) << c.faults;
    // Only the start and the end of the message are compared, since the address between them may
    // carry more than the base URL. The cause follows the closing quote.
    EXPECT_TRUE(r.error().message.starts_with("Get \"" + world.apiUrl())) << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with("\": " + c.cause)) << r.error().message;
  }
}

// A query may carry a key; error texts name the address without it.
TEST(PanelAPIErrors, NeverShowTheQuery) {
  // The server is opened only to obtain a port number, then closed, so the call fails at
  // connecting and yields a transport error that names the address.
  testing_support::SilentServer gone;
  gone.close();  // nothing listens there now
  const std::string base = "http://127.0.0.1:" + std::to_string(gone.port()) + "/v1";
  const Server server{"s1", "office", base, "lv_1", "", "", "", ""};
  const auto r = Call(server, "GET", "/tunnel-get", {{"arch", {"linux_amd64"}}, {"t", {"secret-key"}}}, std::nullopt,
                      std::chrono::seconds(10), {});
  ASSERT_FALSE(r);
  // The quote directly after /tunnel-get is the point: the address ends at the path, with neither
  // arch nor t behind it.
  EXPECT_TRUE(r.error().message.starts_with("Get \"" + base + "/tunnel-get\": ")) << r.error().message;
  EXPECT_EQ(r.error().message.find("secret-key"), std::string::npos) << r.error().message;
}

// The client rewrites refusals it recognises and passes others on unchanged, as the last case
// shows. The plan refusal has two wordings: a device credential is told to try later, a token that
// this server doesn't offer links.
TEST_F(PanelAPI, ListRefusalsInPlainWords) {
  const struct {
    std::string error;
    bool pub;
    std::string want;
  } cases[] = {
      {"No such endpoint: /tunnels", false,
       "office doesn't have DO Devovu yet: its administrator updates the server panel (re-dorev update)"},
      {"Tunnels isn't in your plan", true,
       "free DO Devovu links aren't offered by larkvee.example right now. Try again later"},
      {"Tunnels isn't in your plan", false,
       "office doesn't offer DO Devovu: it runs only on the publisher's own server"},
      {"Unknown or deleted token", false,
       "office doesn't accept this computer's API token any more: make a new one in its panel (Password & security › "
       "API tokens) and add the server again"},
      {"This token is read-only", false,
       "the API token for office is read-only: make a \"Read & change\" token in its panel (Password & security › API "
       "tokens) and add the server again"},
      {"Something else broke", false, "Something else broke"},
  };
  for (const auto& c : cases) {
    world.setFaults({{"list_error", c.error}});
    Info info;
    const auto r = Tunnels(c.pub ? device() : panel(), info);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST_F(PanelAPI, EndpointAnswers) {
  world.setFaults({{"endpoint", "bad_host"}});
  auto e = GetEndpoint(device());
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().message.starts_with("the server panel sent an endpoint that isn't a host name: \""))
      << e.error().message;
  // Having no endpoint is a success with an empty ServerAddr, not an error, so a caller has to
  // check for the empty address itself.
  world.setFaults({{"endpoint", "none"}});
  e = GetEndpoint(device());
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->ServerAddr, "");
}

TEST_F(PanelAPI, UntrustedAndPinnedCertificates) {
  world.setFaults({{"self_signed", true}});
  const auto untrusted = CallJSON(panel(), "GET", "/me");
  ASSERT_FALSE(untrusted);
  ASSERT_TRUE(untrusted.error().is(util::ErrorKind::UntrustedCert)) << untrusted.error().message;
  // The refusal itself hands over the fingerprint, which is what lets a user accept the
  // certificate: the same value, put into Fingerprint, makes the next call pass.
  const std::string fp = untrusted.error().fingerprint;
  EXPECT_EQ(fp, world.info().at("self_signed_sha256"));
  EXPECT_EQ(untrusted.error().message, "the server's certificate isn't trusted (fingerprint " + fp + ")");

  Server pinned = panel();
  pinned.Fingerprint = fp;
  EXPECT_TRUE(CallJSON(pinned, "GET", "/me"));
  // Fingerprints are compared without regard to case, so a pin written in capitals works as well.
  for (char& c : pinned.Fingerprint) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(CallJSON(pinned, "GET", "/me"));

  // The pin replaces the system's roots: a certificate they trust is refused too.
  world.setFaults({{"self_signed", false}});
  const auto changed = CallJSON(pinned, "GET", "/me");
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().message.ends_with(": the server's certificate changed since you trusted it"))
      << changed.error().message;
}

// The system's roots are read once, but again whenever SSL_CERT_FILE names
// another file: a call then trusts what the new file holds, and only that.
TEST_F(PanelAPI, TheSystemRootsFollowSslCertFile) {
  // This first call makes the client read the world's roots. Without it, the refusal below
  // wouldn't show that roots already read are replaced.
  ASSERT_TRUE(CallJSON(panel(), "GET", "/me"));
  const std::string none = (world.dir() / "no-roots.pem").string();
  // The temporary stream closes at the end of this statement, so the file exists, with no
  // certificate in it, before the variable names it.
  std::ofstream(none) << "";
  env.set("SSL_CERT_FILE", none);
  const auto refused = CallJSON(panel(), "GET", "/me");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(util::ErrorKind::UntrustedCert)) << refused.error().message;
  env.set("SSL_CERT_FILE", world.caFile());
  EXPECT_TRUE(CallJSON(panel(), "GET", "/me"));
}

// A kept connection carries the next call only under the certificate policy
// that let it through: another pin, or the system's roots, judge a
// connection of their own.
TEST_F(PanelAPI, APoolKeepsAConnectionForItsOwnCertificatePolicyOnly) {
  world.setFaults({{"self_signed", true}});
  const std::string fp = world.info().at("self_signed_sha256");
  Server pinned = panel();
  pinned.Fingerprint = fp;
  // The pool is set before the copies below are made, so all four servers share it and differ in
  // their pin alone.
  pinned.Connections = std::make_shared<ConnectionPool>();
  Server shouted = pinned;
  for (char& c : shouted.Fingerprint) c = static_cast<char>(std::toupper(c));
  Server roots = pinned;
  roots.Fingerprint.clear();
  Server otherPin = pinned;
  otherPin.Fingerprint = std::string(64, '0');

  const struct {
    const Server* server;
    std::string refusal;  // empty: answered
  } calls[] = {
      {&pinned, ""},
      {&roots, "the server's certificate isn't trusted (fingerprint " + fp + ")"},
      {&otherPin, "Get \"" + world.apiUrl() + "/me\": the server's certificate changed since you trusted it"},
      {&shouted, ""},
      {&pinned, ""},
  };
  // The first call opens the connection, the two refused ones may not borrow it, and the last two
  // find it still usable. That leaves three requests, all on one connection.
  for (const auto& c : calls) {
    const auto r = CallJSON(*c.server, "GET", "/me");
    EXPECT_EQ(r ? "" : r.error().message, c.refusal) << c.server->Fingerprint;
  }
  const auto requests = world.requests();
  ASSERT_EQ(requests.size(), 3u);  // the refused calls never sent theirs
  for (const auto& r : requests) EXPECT_EQ(r["connection"], requests[0]["connection"]);

  // Without a pool every call has a connection of its own.
  Server alone = pinned;
  alone.Connections = nullptr;
  ASSERT_TRUE(CallJSON(alone, "GET", "/me"));
  ASSERT_TRUE(CallJSON(alone, "GET", "/me"));
  const auto after = world.requests();
  // The list keeps growing: three requests from above and two from here, so indexes 3 and 4 are
  // the calls without a pool.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_NE(after[3]["connection"], after[2]["connection"]);
  EXPECT_NE(after[4]["connection"], after[3]["connection"]);
}

// A call made while another holds the kept connection opens a second one,
// resuming the TLS session of the first when, and only when, the same
// certificate policy judged it.
TEST_F(PanelAPI, ASecondConnectionResumesTheTLSSessionOfItsOwnPolicyOnly) {
  // The pin in the second case matches the certificate the panel really shows, so both calls
  // succeed there too. What prevents resuming is the different policy, not a different
  // certificate.
  const struct {
    std::string pin;
    bool resumed;
  } cases[] = {{"", true}, {world.info().at("api_cert_sha256"), false}};
  for (const auto& c : cases) {
    Server first = panel();
    first.Connections = std::make_shared<ConnectionPool>();
    Server second = first;
    second.Fingerprint = c.pin;
    bool asked = false;
    const auto busy = [&](int, std::string_view) {
      // The callback may run more than once during one answer; the flag keeps the nested call to a
      // single one.
      if (!asked) {
        asked = true;
        EXPECT_TRUE(CallJSON(second, "GET", "/me"));  // the first call is under way
      }
      return true;
    };
    ASSERT_TRUE(Call(first, "GET", "/me", {}, std::nullopt, std::chrono::seconds(60), busy));
    ASSERT_TRUE(asked);
    const auto requests = world.requests();
    ASSERT_GE(requests.size(), 2u);
    // The nested call starts while the outer one is being answered, so the outer request is
    // recorded first. Counting from the end skips what the previous case left in the list.
    const auto& outer = requests[requests.size() - 2];
    const auto& inner = requests.back();
    EXPECT_NE(inner["connection"], outer["connection"]) << c.pin;
    EXPECT_EQ(inner["resumed"], c.resumed) << c.pin;
  }
}

}  // namespace
}  // namespace tunnel

namespace tunnel {
namespace {

TEST_F(PanelAPI, SendsOnlyItsOwnHeaders) {
  // UserAgent is shared beyond this test, so its value is kept here and put back after the two
  // calls.
  const std::string saved = UserAgent;
  UserAgent = "DODevovu/1.0.0";
  Server admin = panel();
  admin.Token = world.adminToken();
  admin.Account = "shop";
  ASSERT_TRUE(Call(admin, "GET", "/tunnel-get", {{"t", {"k"}}, {"os", {"bin"}}, {"arch", {"linux_amd64"}}},
                   std::nullopt, std::chrono::seconds(60), [](int, std::string_view) { return true; }));
  ASSERT_TRUE(Create(device(), "blog", 9090));
  UserAgent = saved;

  const auto requests = world.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& download = requests[0];
  // The parameters were given as t, os, arch, yet go out sorted by name, with the account added
  // among them.
  EXPECT_EQ(download["target"], "/v1/tunnel-get?account=shop&arch=linux_amd64&os=bin&t=k");
  EXPECT_EQ(download["headers"]["authorization"], "Bearer " + world.adminToken());
  EXPECT_FALSE(download["headers"].contains("x-lv-device"));
  EXPECT_EQ(download["headers"]["user-agent"], "DODevovu/1.0.0");

  const auto& create = requests[1];
  EXPECT_EQ(create["method"], "POST");
  EXPECT_EQ(create["target"], "/v1/desktop/tunnels");
  EXPECT_EQ(create["body"], R"({"name":"blog","port":9090})");
  EXPECT_EQ(create["headers"]["x-lv-device"], "k1");
  EXPECT_FALSE(create["headers"].contains("authorization"));
  // Only what the app sets, and what HTTP itself needs.
  std::set<std::string> names;
  for (const auto& [name, value] : create["headers"].items()) names.insert(name);
  // Comparing whole sets makes an extra header fail as surely as a missing one, so a header added
  // to the client has to be added here.
  EXPECT_EQ(names, (std::set<std::string>{"content-length", "host", "user-agent", "x-lv-device"}));
}

}  // namespace
}  // namespace tunnel
