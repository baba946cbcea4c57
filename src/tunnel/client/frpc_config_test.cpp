/*
 * Pins down the text and the files that a link's frpc client is started with, and which server
 * addresses and links are accepted. The sample client from shop() feeds the rendering and
 * certificate cases, which alter copies of it to reach one branch at a time. The rendering case
 * changes the global AppName and puts it back. The certificate case works in a temporary folder
 * under a scoped environment, and its steps build on each other: a variable set midway still holds
 * for the last one.
 */
#include "tunnel/client/frpc_config.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"
#include "tunnel/client/public_roots.h"
#include "tunnel/panel/identity.h"
#include "util/hex.h"

namespace tunnel {
namespace {

using testing_support::readFile;

// AuthToken and User hold characters that must be escaped in the output. TLSCA and TLSServerName
// stay unset, so this client as it stands asks for no certificate check.
Client shop() {
  Client c;
  c.Name = "shop";
  c.URL = "https://shop.tunnel.example";
  c.ServerAddr = "tunnel.example";
  c.ServerPort = 7000;
  c.AuthToken = "tok&<en>";
  // The literal is split because a hex escape takes in the hex digits that follow: joined, the "e"
  // of "er" would become part of \x01.
  c.User = "u\"s\x7f\x01" "er";
  c.Key = "k3y";
  return c;
}

TEST(FrpcConfig, RendersEveryLine) {
  const std::string saved = AppName;
  AppName = "DO Devovu";
  // Comparing the whole text also fixes the order of the lines. In TOML, keys after [[proxies]]
  // belong to that table, so the connection and log settings have to come before it.
  EXPECT_EQ(Config(41234, "/data/tunnels/shop-ca.pem", "tunnel.example", shop()),
            "# DO Devovu: https://shop.tunnel.example (made by DO Devovu)\n"
            "serverAddr = \"tunnel.example\"\n"
            "serverPort = 7000\n"
            "loginFailExit = true\n"
            "auth.token = \"tok\\u0026\\u003cen\\u003e\"\n"
            "user = \"u\\\"s\\u007f\\u0001er\"\n"
            "metadatas.token = \"k3y\"\n"
            "transport.tls.enable = true\n"
            "transport.tls.trustedCaFile = \"/data/tunnels/shop-ca.pem\"\n"
            "transport.tls.serverName = \"tunnel.example\"\n"
            "log.to = \"console\"\n"
            "log.level = \"info\"\n"
            "log.disablePrintColor = true\n"
            "\n"
            "[[proxies]]\n"
            "name = \"shop\"\n"
            "type = \"http\"\n"
            "localIP = \"127.0.0.1\"\n"
            "localPort = 41234\n"
            "subdomain = \"shop\"\n"
            "# marks tunnel visitors, so the web server keeps them away from phpMyAdmin and Larkvee's own pages\n"
            "requestHeaders.set.x-larkvee-tunnel = \"1\"\n");
  // Without a CA path TLS stays on, but both lines about checking the certificate drop out, so
  // log.to follows enable directly.
  const std::string plain = Config(41234, "", "", shop());
  EXPECT_NE(plain.find("transport.tls.enable = true\nlog.to = \"console\"\n"), std::string::npos);
  EXPECT_EQ(plain.find("trustedCaFile"), std::string::npos);
  AppName = saved;
}

TEST(FrpcConfig, TLSFilesPicksTheCertificateSource) {
  testing_support::TempDir dir;
  const std::string tunnels = (dir / "data" / "tunnels").string();
  testing_support::ScopedEnv env;
  // Cleared first, since a value from the surrounding environment could switch verification on in
  // the cases that expect none.
  env.set("LARKVEE_TUNNEL_VERIFY", std::nullopt);

  auto none = TLSFiles(tunnels, "shop", shop());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->caPath, "");
  EXPECT_EQ(none->serverName, "");

  Client own = shop();
  // "abc" is no real certificate: the text is expected in the file byte for byte, without being
  // parsed on the way.
  own.TLSCA = "-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----\n";
  auto ownCA = TLSFiles(tunnels, "shop", own);
  ASSERT_TRUE(ownCA) << ownCA.error().message;
  EXPECT_EQ(ownCA->caPath, tunnels + "/shop-ca.pem");
  EXPECT_EQ(readFile(ownCA->caPath), own.TLSCA);
  EXPECT_EQ(testing_support::modeOf(ownCA->caPath), 0600u);
  EXPECT_EQ(testing_support::modeOf(tunnels), 0700u);

  Client named = shop();
  // A server name without a CA selects the public roots. Their file name doesn't contain the
  // link's name, unlike shop-ca.pem above.
  named.TLSServerName = "edge.tunnel.example";
  auto pub = TLSFiles(tunnels, "shop", named);
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->caPath, tunnels + "/public-ca.pem");
  EXPECT_EQ(pub->serverName, "edge.tunnel.example");
  EXPECT_EQ(readFile(pub->caPath), publicRoots);

  // The same client that got no CA in the first case now gets the public roots, with ServerAddr as
  // the name to verify.
  env.set("LARKVEE_TUNNEL_VERIFY", "1");
  auto verify = TLSFiles(tunnels, "shop", shop());
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->caPath, tunnels + "/public-ca.pem");
  EXPECT_EQ(verify->serverName, "tunnel.example");

  Client bad = shop();
  bad.ServerAddr = "tunnel_1.example";
  // The folder doesn't exist yet, so the last check shows that the refusal comes before anything
  // is created.
  const auto refused = TLSFiles((dir / "other").string(), "shop", bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the server sent a tunnel address that isn't a host name: \"tunnel_1.example\"");
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

TEST(FrpcConfig, PublicRootsAreLetsEncrypts) {
  // The size and the two fingerprints describe the same bundle, so a change to the roots has to
  // update them together.
  EXPECT_EQ(publicRoots.size(), 3003u);
  EXPECT_TRUE(publicRoots.ends_with("-----END CERTIFICATE-----\n"));
  BIO* bio = BIO_new_mem_buf(publicRoots.data(), static_cast<int>(publicRoots.size()));
  std::vector<std::string> fingerprints;
  // The reader returns null once no further certificate can be read, which ends the loop. Each
  // certificate it returns belongs to the caller and is freed below.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char md[32];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    fingerprints.push_back(util::hex(std::span<const unsigned char>(md, len)));
    X509_free(cert);
  }
  BIO_free(bio);
  EXPECT_EQ(fingerprints, (std::vector<std::string>{
                              "96bcec06264976f37460779acf28c5a7cfe8a3c0aae11a8ffcee05c0bddf08c6",
                              "69729b8e15a86efc177a57afb7171dfc64add28c2fca8cf1507e34453ccb1470"}));
}

TEST(FrpcConfig, CheckServerAddr) {
  // Loopback, unspecified, link-local and multicast addresses. The last one is IPv4 loopback
  // wrapped in IPv6, which must not get through on its form.
  for (const char* ip : {"127.0.0.1", "::1", "0.0.0.0", "::", "169.254.1.1", "fe80::1", "224.0.0.1", "ff02::1",
                         "239.1.2.3", "::ffff:127.0.0.1"}) {
    const auto r = CheckServerAddr(ip);
    ASSERT_FALSE(r) << ip;
    EXPECT_EQ(r.error().message, std::string(ip) + " is not a tunnel server address");
  }
  for (const char* name : {"localhost", "LOCALHOST.", "a.localhost", "tunnel_1.example", "", "-a.example"}) {
    const auto r = CheckServerAddr(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "\"" + std::string(name) + "\" is not a host name");
  }
  // Private addresses pass, so a tunnel server on the local network can be used. Capitals and a
  // final dot are fine too.
  for (const char* ok : {"10.0.0.5", "203.0.113.7", "2001:db8::1", "Tunnel.Example.com.", "tunnel.test"}) {
    EXPECT_TRUE(CheckServerAddr(ok)) << ok;
  }
}

TEST(FrpcConfig, HostFrom) {
  EXPECT_EQ(HostFrom("https://shop.example.com/"), "shop.example.com");
  EXPECT_EQ(HostFrom("https://Shop.Example.com"), "shop.example.com");
  // The scheme must be in lower case although the host may hold capitals, and one final slash is
  // the most that may follow the host.
  for (const char* bad : {"HTTPS://shop.example.com", "http://shop.example.com", "https://shop.example.com:8443",
                          "https://localhost", "https://shop.example.com/x", "https://u@shop.example.com",
                          "https://shop.example.com//"}) {
    EXPECT_EQ(HostFrom(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tunnel
