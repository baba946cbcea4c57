// The stand-in panel API over real TLS: what the app asks for and the fault
// switches that make it misbehave.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include "fixture/world_fixture.h"
#include "test/tls_client.h"

namespace standin::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Unwraps a panel answer after checking that the certificate was trusted. EXPECT is used because
// ASSERT can't stand in a function that returns a value. A body that isn't JSON gives a discarded
// value instead of a parse exception.
nlohmann::json envelope(const TlsExchange& exchange) {
  EXPECT_TRUE(exchange.trusted);
  return nlohmann::json::parse(exchange.response.body, nullptr, false);
}

// Every regular file of a .tar.gz with its SHA-256, or an empty map when the
// archive doesn't read.
std::map<std::string, std::string> archiveDigests(const std::string& bytes) {
  std::map<std::string, std::string> out;
  struct archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  if (archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    struct archive_entry* entry;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      // Directories and links have no contents to hash and are passed over.
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      // Sized from the entry's header beforehand, because archive_read_data fills a buffer that
      // already exists.
      std::string contents(static_cast<size_t>(archive_entry_size(entry)), '\0');
      archive_read_data(reader, contents.data(), contents.size());
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_Digest(contents.data(), contents.size(), digest, &length, EVP_sha256(), nullptr);
      std::string hex;
      // Two digits per byte keep leading zeros, so 10 becomes "0a" and the 32 bytes of a SHA-256
      // make 64 characters.
      for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
      out[archive_entry_pathname(entry)] = hex;
    }
  }
  // Also releases the entry, which belongs to the reader, and is reached when opening failed too.
  archive_read_free(reader);
  return out;
}

// Walks one world through the app's requests under three credentials. The order matters: the links
// made by the two POSTs are what the later listing, settings and download checks look at.
TEST(StandinPanel, AnswersAccountsLinksSettingsEndpointAndDownload) {
  WorldFixture world;
  const Headers client = {{"Authorization", "Bearer " + world.clientToken()}};
  const Headers admin = {{"Authorization", "Bearer " + world.adminToken()}};
  // The desktop requests identify themselves by this 64-character header and carry no bearer
  // token.
  const Headers device = {{"X-LV-Device", std::string(64, 'a')}};
  auto call = [&](const std::string& method, const std::string& target, const Headers& headers,
                  const std::string& body = "") {
    return httpsRequest(world.apiPort(), world.caFile(), method, target, headers, body);
  };

  EXPECT_EQ(envelope(call("GET", "/v1/me", client))["data"],
            (nlohmann::json{{"role", "client"}, {"username", "alice"}}));
  EXPECT_NE(envelope(call("GET", "/v1/me?account=shop", admin))["data"]["role"], "client");

  // "web" belongs to the shop account and "blog" to the device, so a listing that mixed up its
  // owners would show in the counts below.
  ASSERT_EQ(call("POST", "/v1/tunnels?account=shop", admin, R"({"name":"web","port":8080})").response.status, 201);
  ASSERT_EQ(call("POST", "/v1/desktop/tunnels", device, R"({"name":"blog","port":8081})").response.status, 201);
  // Links are kept per credential: the client token sees neither.
  EXPECT_TRUE(envelope(call("GET", "/v1/tunnels", client))["data"]["tunnels"].empty());
  const auto info = envelope(call("GET", "/v1/tunnels?account=shop", admin))["data"];
  EXPECT_EQ(info["enabled"], true);
  EXPECT_EQ(info["domain"], world.tunnelDomain());
  // Asserted before indexing, and it also shows that the device's "blog" isn't listed for the shop
  // account.
  ASSERT_EQ(info["tunnels"].size(), 1u);
  EXPECT_EQ(info["tunnels"][0]["name"], "web");
  EXPECT_EQ(info["tunnels"][0]["url"], "https://web." + world.tunnelDomain());
  EXPECT_EQ(info["tunnels"][0]["port"], 8080);
  // No tunnel client is started in this test, so the link exists but is offline.
  EXPECT_EQ(info["tunnels"][0]["online"], false);

  const auto settings = envelope(call("GET", "/v1/desktop/tunnels/blog/client", device))["data"];
  EXPECT_EQ(settings["server_addr"], "tunnel.test");
  EXPECT_EQ(settings["server_port"], world.tunnelPort());
  EXPECT_EQ(settings["auth_token"], world.authToken());
  EXPECT_EQ(settings["arches"], nlohmann::json::array({"linux_amd64"}));
  EXPECT_TRUE(settings["tls_ca"].get<std::string>().starts_with("-----BEGIN CERTIFICATE-----"));
  EXPECT_EQ(settings["key"].get<std::string>().size(), 32u);
  // Compares the keys of "blog" and "web": two links must not share one.
  EXPECT_NE(settings["key"], envelope(call("GET", "/v1/tunnels/web/client?account=shop", admin))["data"]["key"]);

  const auto endpoint = envelope(call("GET", "/v1/desktop/endpoint", device))["data"];
  EXPECT_EQ(endpoint["server_addr"], "tunnel.test");
  EXPECT_EQ(endpoint["server_port"], world.tunnelPort());

  // The download is asked for with the key from the settings above, so those have to be fetched
  // first.
  const auto download = call("GET", "/v1/tunnel-get?arch=linux_amd64&os=bin&t=" + settings["key"].get<std::string>(), device);
  ASSERT_EQ(download.response.status, 200);
  const auto files = archiveDigests(download.response.body);
  // Asserted because at() below would throw on a missing path.
  ASSERT_TRUE(files.contains("frp_0.70.1_linux_amd64/frpc"));
  // The unpacked binary is hashed here and compared with both the digest in the link's settings
  // and the one the fixture reports, so all three must agree.
  EXPECT_EQ(files.at("frp_0.70.1_linux_amd64/frpc"), settings["sha256"]["linux_amd64"]);
  EXPECT_EQ(files.at("frp_0.70.1_linux_amd64/frpc"), world.info()["frpc_sha256"]);
}

TEST(StandinPanel, FaultSwitchesChangeTheAnswers) {
  WorldFixture world;
  const Headers client = {{"Authorization", "Bearer " + world.clientToken()}};
  struct Case {
    nlohmann::json faults;
    std::string target;
    int status;
    // An empty part is found in any string, so "" in this field or the next means that nothing is
    // checked.
    std::string body;      // a part of the body
    std::string location;  // a part of the Location header
  };
  // The body parts are compared as raw text, so they depend on the order of the keys and on JSON
  // without spaces. In the redirect cases with a count of 2, a request without _hop is sent on to
  // _hop=1, while one with _hop=2 has used up the count and gets the real answer. The json_status
  // case pairs a success body with status 500.
  const Case cases[] = {
      {{{"list_error", "No such endpoint: /tunnels"}}, "/v1/tunnels", 404, R"("error":"No such endpoint: /tunnels")", ""},
      {{{"list_error", "This feature isn't in your plan"}}, "/v1/tunnels", 403, "isn't in your plan", ""},
      {{{"html_502", true}}, "/v1/tunnels", 502, "<title>502 Bad Gateway</title>", ""},
      {{{"empty_error", true}}, "/v1/tunnels", 500, R"({"ok":false,"data":null,"error":""})", ""},
      {{{"empty_object", true}}, "/v1/tunnels", 200, "{}", ""},
      {{{"json_status", 500}}, "/v1/me", 500, R"({"ok":true,"data":{"role":"client")", ""},
      {{{"me_refused", true}}, "/v1/me", 401, "Unknown or deleted token", ""},
      {{{"redirect", "same"}, {"redirect_count", 2}}, "/v1/me", 307, "", "/v1/me?_hop=1"},
      {{{"redirect", "same"}, {"redirect_count", 2}}, "/v1/me?_hop=2", 200, R"("role":"client")", ""},
      {{{"redirect", "to_http"}}, "/v1/me", 307, "", "http://api.localhost:"},
      {{{"redirect", "other_host"}}, "/v1/me", 307, "", "https://elsewhere.localhost:"},
      {{{"tunnels_off", true}, {"limit", 0}}, "/v1/tunnels", 200, R"("enabled":false,"domain")", ""},
      {{{"download", "missing"}}, "/v1/tunnel-get?arch=linux_amd64&os=bin&t=x", 404,
       "no tunnel client for linux_amd64 on this server\n", ""},
  };
  for (const auto& c : cases) {
    // Clears the previous case's switches, so that an answer is shaped by its own faults alone.
    world.resetFaults();
    world.setFaults(c.faults);
    const auto answer = httpsRequest(world.apiPort(), world.caFile(), "GET", c.target, client);
    ASSERT_TRUE(answer.trusted);
    EXPECT_EQ(answer.response.status, c.status) << c.faults << answer.response.body;
    EXPECT_NE(answer.response.body.find(c.body), std::string::npos) << c.faults << answer.response.body;
    const auto location = answer.response.headers.find("location");
    // A missing Location header is treated as empty text, which fails only the cases that expect a
    // redirect.
    EXPECT_NE((location == answer.response.headers.end() ? "" : location->second).find(c.location), std::string::npos)
        << c.faults;
  }

  // Kept out of the table because the loop asserts a trusted certificate, and here it must be
  // refused. The fingerprint shows that the refused certificate is the self-signed one and not
  // some other failure.
  world.resetFaults();
  world.setFaults({{"self_signed", true}});
  const auto untrusted = httpsRequest(world.apiPort(), world.caFile(), "GET", "/v1/me", client);
  EXPECT_FALSE(untrusted.trusted);
  EXPECT_EQ(untrusted.peerSha256, world.info()["self_signed_sha256"]);
  // A misspelt switch is refused with an exception, so a typing error can't leave a test running
  // without its fault.
  EXPECT_THROW(world.setFaults({{"servise", "up"}}), std::runtime_error);
}

}  // namespace
}  // namespace standin::test
