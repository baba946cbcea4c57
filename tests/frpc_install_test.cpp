// Installing frpc from the stand-in panel's downloads.
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "fixture/world_fixture.h"
#include "support/raw_site.h"
#include "support/scoped_process.h"
#include "support/temp_dir.h"
#include "tunnel/client/frpc_install.h"
#include "tunnel/panel/links.h"

namespace tunnel {
namespace {

// Creates the link shop first, because the settings that describe the client download are asked
// for per link. Each call of install() then goes through EnsureFrpc with the current client, which
// tests alter to change the platforms or checksums on offer.
class FrpcInstall : public testing::Test {
 protected:
  FrpcInstall() {
    env.set("SSL_CERT_FILE", world.caFile());
    std::ignore = Create(server, "shop", 8080);
    client = ClientSettings(server, "shop").value();
  }

  // Installs and returns the error text ("" on success); checks that no
  // temporary file is left either way.
  std::string install(const std::string& pin = "") {
    // Cleared so that logged holds the lines of this call alone.
    logged.clear();
    const auto r = EnsureFrpc(bin, pin, [&](const std::string& level, const std::string& msg) {
      logged.push_back(level + ": " + msg);
    }, server, client);
    EXPECT_FALSE(std::filesystem::exists(bin + ".download"));
    EXPECT_FALSE(std::filesystem::exists(bin + ".part"));
    if (r) {
      EXPECT_EQ(*r, bin);
    }
    return r ? "" : r.error().message;
  }

  // The order matters: server is built from world and bin from data, so those must come first.
  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TempDir data;
  Server server{"s1", "office", world.apiUrl(), world.clientToken(), "", "", "", ""};
  Client client;
  std::string bin = (data / "tools" / "frpc").string();
  std::vector<std::string> logged;
};

// Links planted where the download and the new client are written must
// neither receive them nor become the client that is run.
TEST_F(FrpcInstall, LinksPlantedOnTheWayAreReplacedNotFollowed) {
  std::filesystem::create_directories(data / "tools");
  const auto outside = data / "outside";
  testing_support::writeFile(outside, "someone else's");
  // Writing through either link would overwrite the file outside, and renaming one into place
  // would make bin a link itself.
  for (const char* planted : {".download", ".part"}) std::filesystem::create_symlink(outside, bin + planted);
  EXPECT_EQ(install(), "");
  EXPECT_EQ(testing_support::readFile(outside), "someone else's");
  EXPECT_FALSE(std::filesystem::is_symlink(bin));
  EXPECT_EQ(testing_support::modeOf(bin), 0755u);
}

TEST_F(FrpcInstall, DownloadsChecksAndInstallsOnce) {
  EXPECT_EQ(install(), "");
  EXPECT_EQ(logged, (std::vector<std::string>{"info: Downloading the tunnel client from office…",
                                              "info: Tunnel client checksum verified (SHA-256).",
                                              "ok: Tunnel client installed."}));
  struct stat st {};
  ASSERT_EQ(stat(bin.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(testing_support::modeOf(data / "tools"), 0755u);
  // Taken after the first install; the same count below shows that the second made no request.
  const auto requests = world.requests().size();

  // An installed file is never fetched or checked again.
  world.setFaults({{"download", "damaged"}});
  EXPECT_EQ(install(), "");
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(world.requests().size(), requests);
}

TEST_F(FrpcInstall, Failures) {
  const std::string damaged = "the tunnel client download is damaged (checksum doesn't match), so it wasn't installed";
  const struct {
    nlohmann::json faults;
    std::string want;  // a prefix of the error
  } cases[] = {
      {{{"download", "missing"}}, "couldn't download the tunnel client: no tunnel client for linux_amd64 on this server"},
      {{{"download", "damaged"}}, "couldn't unpack the tunnel client: "},
      {{{"download", "no_frpc"}}, "couldn't unpack the tunnel client: frpc not found in the download"},
      {{{"checksum", "wrong"}}, damaged},
  };
  for (const auto& c : cases) {
    world.resetFaults();
    world.setFaults(c.faults);
    // Asked for again after the fault is set, so a wrong checksum in the settings reaches client.
    client = ClientSettings(server, "shop").value();
    const std::string err = install();
    // The damaged archive fails while unpacking, so the last row, with its wrong checksum, is the
    // one that reaches the checksum message.
    EXPECT_TRUE(err.starts_with(c.want)) << c.faults << ": " << err;
    if (c.want.ends_with("server")) {
      EXPECT_EQ(err, c.want);  // the text without its line feed
    }
    // No failure leaves a client behind, which also makes the next row download again.
    EXPECT_FALSE(std::filesystem::exists(bin));
  }
}

// The pin given to install() and the published checksum are tried in turn. A pin that differs from
// the published one is refused; without a published one the pin is held against the download
// itself; with neither, the client is installed with a warning.
TEST_F(FrpcInstall, ChecksumTable) {
  const std::string published = client.SHA256.at("linux_amd64");
  const std::string other(64, '0');
  EXPECT_EQ(install(other),
            "the tunnel client's checksum from office doesn't match the one Larkvee published, so it wasn't installed");
  client.SHA256.erase("linux_amd64");
  EXPECT_EQ(install(other), "the tunnel client download is damaged (checksum doesn't match), so it wasn't installed");

  EXPECT_EQ(install(), "");
  EXPECT_EQ(logged[1], "warn: No checksum is published for the tunnel client yet, so only the encrypted connection "
                       "to office vouches for it.");
  // An installed client would end the next call early, before any checksum is compared.
  std::filesystem::remove(bin);

  std::string shouty = published;
  for (char& ch : shouty) ch = static_cast<char>(std::toupper(ch));
  // Upper case and surrounding spaces must not count as a difference.
  client.SHA256["linux_amd64"] = "  " + shouty + " ";
  EXPECT_EQ(install(published), "");
}

// A slow download is followed as it comes, with its size when the server
// gives one; the meter is quiet once it is over.
TEST_F(FrpcInstall, AMeterFollowsTheDownload) {
  for (const std::string fault : {"slow", "slow_unsized"}) {
    // The second round needs an empty place, or nothing would be downloaded.
    std::filesystem::remove(bin);
    world.setFaults({{"download", fault}, {"download_ms", 1000}});
    DownloadMeter meter;
    std::vector<DownloadProgress> seen;
    // Both threads use over, so it is atomic. seen belongs to the reader until join() and is
    // looked at only afterwards.
    std::atomic<bool> over = false;
    std::thread reader([&] {
      while (!over) {
        if (const auto p = meter.read(); p && (seen.empty() || !(*p == seen.back()))) seen.push_back(*p);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // how often it looks, as a reader would
      }
    });
    const auto r = EnsureFrpc(bin, "", [](const std::string&, const std::string&) {}, server, client, {}, &meter);
    over = true;
    // Joined before the first assertion that can leave the test: destroying a joinable std::thread
    // ends the program.
    reader.join();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(meter.read(), std::nullopt);
    ASSERT_FALSE(seen.empty()) << fault;
    // Its size is known once the answer's head is in, before any byte of it.
    const auto total = seen.back().total;
    EXPECT_EQ(total.has_value(), fault == "slow") << fault;
    std::set<std::uint64_t> bytes;
    for (const auto& p : seen) {
      EXPECT_EQ(p.started, seen.front().started);
      // A reading from before the first byte may still lack the total.
      if (p.bytes > 0) {
        EXPECT_EQ(p.total, total);
      }
      EXPECT_GE(p.bytes, bytes.empty() ? 0 : *bytes.rbegin()) << fault << ": never backwards";
      // Without a size, value_or compares the count with itself, which holds.
      EXPECT_LE(p.bytes, total.value_or(p.bytes));
      bytes.insert(p.bytes);
    }
    // At least three different counts show movement during the download, not just its end.
    EXPECT_GE(std::count_if(bytes.begin(), bytes.end(), [](std::uint64_t b) { return b > 0; }), 3) << fault;
  }
}

TEST_F(FrpcInstall, RefusesBeforeAnyRequest) {
  const auto before = world.requests().size();
  // The platform is looked up in Arches before the network is used, so the request count stays the
  // same.
  client.Arches = {"linux_arm64", "windows_amd64"};
  EXPECT_EQ(install(), "the server has no tunnel client for linux_amd64");
  EXPECT_EQ(world.requests().size(), before);

  client.Arches = {"linux_amd64"};
  std::filesystem::create_directories(bin);  // a directory is no installed client
  // This half gets as far as the final rename, which can't put a file over a directory. Only the
  // start of the message is checked.
  const std::string err = install();
  EXPECT_TRUE(err.starts_with("rename ")) << err;
}

// Ctrl+C during the first download must not wait for it to end, and must
// leave nothing installed.
TEST(FrpcInstallStop, AStopEndsADownloadAndInstallsNothing) {
  using testing_support::RawSite;
  // Promises 100,000,000 bytes, sends 1,000 and then holds the connection, so the download can't
  // finish by itself.
  RawSite panel([](const std::string&, std::size_t) {
    return RawSite::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(1000, 'x'),
                          RawSite::Reply::Hold, ""};
  });
  testing_support::TempDir data;
  const std::string bin = (data / "tools" / "frpc").string();
  const Server server{"s1", "office", "http://127.0.0.1:" + std::to_string(panel.port()) + "/v1", "lv_1", "", "", "", ""};
  Client client;
  client.Key = "k3y";
  client.Arches = {"linux_amd64"};
  std::stop_source stop;
  std::thread stopper([&] {
    // Waits for the request to arrive, so the stop falls into a running download and not before
    // it.
    panel.awaitRequests(1);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const auto r = EnsureFrpc(bin, "", [](const std::string&, const std::string&) {}, server, client, stop.get_token());
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "sharing was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (const char* end : {"", ".download", ".part"}) EXPECT_FALSE(std::filesystem::exists(bin + end)) << end;
}

}  // namespace
}  // namespace tunnel
