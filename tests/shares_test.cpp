// The shares manager against the stand-in world.
#include "app/shares.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/http_client.h"
#include "util/base64.h"

#include "fixture/world_fixture.h"
#include "support/scoped_process.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace app {
namespace {

using testing_support::eventually;

using namespace std::chrono_literals;

class SharesManager : public testing::Test {
 protected:
  SharesManager() {
    for (const auto& [k, v] : world.clientEnv()) env.set(k, v);
    world.installFrpc(data.path());
    manager.pick = [this](const std::string& server) -> util::Result<tunnel::Server> {
      if (server.empty()) return tunnel::Server{"larkvee", "larkvee.example", world.apiUrl(), "", "", "", "", "d1"};
      return util::fail("no saved server called \"" + server + "\"");
    };
    // The manager may call this from another thread than the test's, so said is changed and read
    // only under mu.
    manager.notify = [this](const std::string& level, const std::string& msg) {
      std::lock_guard lock(mu);
      said.push_back(level + ": " + msg);
    };
    manager.timing.scale = 0.01;
  }

  tunnel::Target local() const { return tunnel::parseTarget(std::to_string(site.port())).value(); }
  // The manager's key for the site: the same string names the share in share.json, in get, in list
  // rows and in notices.
  std::string id() const { return "http://localhost:" + std::to_string(site.port()); }
  // A visitor of https://shop.<tunnel domain>, with these extra fields.
  int visit(const std::string& fields = "") {
    // The Host header, not the address connected to, picks the link. Extra fields are spliced in
    // as they are, so each one must bring its own "\r\n".
    return testing_support::roundTrip(world.publicPort(), "GET / HTTP/1.1\r\nHost: shop." + world.tunnelDomain() +
                                                              "\r\n" + fields + "Connection: close\r\n\r\n")
        .status;
  }
  // Polls for an entry equal to the whole text, level prefix included, such as "ok: Sharing ...".
  // A false result means it didn't come in the time eventually allows.
  bool told(const std::string& message) {
    return eventually([&] {
      const auto m = messages();
      return std::find(m.begin(), m.end(), message) != m.end();
    });
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu);
    return said;
  }

  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TempDir data;
  testing_support::TestSite site;
  // Declared ahead of manager, as said is, so that both still exist if the manager sends a notice
  // while it is being destroyed.
  std::mutex mu;
  std::vector<std::string> said;
  shares manager{data.str()};  // last, so it stops its shares first
};

TEST_F(SharesManager, RemembersAWorkingLinkAndAnnouncesIt) {
  // Outer spaces and capitals are accepted: " Shop " becomes "shop", in the setup and in the link.
  const auto share = manager.start(local(), "", "", " Shop ");
  ASSERT_TRUE(share) << share.error().message;
  EXPECT_EQ((*share)->setup.Name, "shop");
  ASSERT_TRUE((*share)->Wait());
  const std::string id = "http://localhost:" + std::to_string(site.port());
  const std::string sharing = "ok: Sharing " + id + " at https://shop." + world.tunnelDomain() +
                              " through larkvee.example (anyone with the link can open it).";
  ASSERT_TRUE(eventually([&] {
    const auto m = messages();
    return std::find(m.begin(), m.end(), sharing) != m.end();
  }));
  // Compares the exact text, with two-space indents and no final newline. A link without limits is
  // saved as just via and name.
  EXPECT_EQ(testing_support::readFile(data / "share.json"),
            "{\n  \"" + id + "\": {\n    \"via\": \"larkvee\",\n    \"name\": \"shop\"\n  }\n}");

  // Sharing it again replaces the running share; its counter starts over.
  ASSERT_TRUE(manager.get(id)->Requests);
  const auto again = manager.start(local(), "", "", "shop");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(*again, *share);
  // Checked without polling: start must have ended the old share by the time it returns the new
  // one.
  EXPECT_EQ((*share)->State().Status, tunnel::ShareStatus::Idle);
  ASSERT_TRUE((*again)->Wait());
  EXPECT_EQ(manager.list().at(0).Requests, 0);
}

TEST_F(SharesManager, RefusesBadNamesServersAndADoubleStart) {
  for (const std::string& bad : std::vector<std::string>{"-shop", "my_shop", std::string(33, 'a'), ""}) {
    const auto r = manager.start(local(), "", "", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().field, "tunnel");
  }
  const auto noServer = manager.start(local(), "", "nowhere", "shop");
  ASSERT_FALSE(noServer);
  EXPECT_EQ(noServer.error().message, "no saved server called \"nowhere\"");

  // With the service silent the first share can't come up, and the long readiness limit keeps it
  // from giving up, so it is still Starting when the second start arrives.
  world.setFaults({{"service", "silent"}});
  manager.timing.readiness = 30s;
  const auto first = manager.start(local(), "", "", "shop");
  ASSERT_TRUE(first);
  // A working share is replaced by a new start, as the first test shows, but one still connecting
  // is kept and the newcomer refused.
  const auto second = manager.start(local(), "", "", "shop");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "http://localhost:" + std::to_string(site.port()) + " is already being connected to its link: wait a moment");
  EXPECT_EQ((*first)->State().Status, tunnel::ShareStatus::Starting);
  manager.stopAll();
  EXPECT_FALSE(std::filesystem::exists(data / "share.json"));  // nothing worked, nothing kept
  for (const auto& m : messages()) EXPECT_FALSE(m.starts_with("ok: Sharing")) << m;
}

TEST_F(SharesManager, ListsRememberedAndLiveAddresses) {
  // Saved directly, with no share behind it. The row indexes below rely on its place: ":1" sorts
  // before whatever other port the site got.
  ASSERT_TRUE(manager.prefs().Save("http://localhost:1", tunnel::Pref{.Via = "larkvee", .Server = "s9", .Name = "old", .Host = "old.test"}));
  const auto share = manager.start(local(), "", "", "shop");
  ASSERT_TRUE(share);
  ASSERT_TRUE((*share)->Wait());
  const auto rows = manager.list();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, "http://localhost:1");
  EXPECT_EQ(rows[0].State.Status, tunnel::ShareStatus::Idle);
  EXPECT_EQ(rows[0].Requests, 0);
  EXPECT_EQ(rows[0].Host, "old.test");
  EXPECT_EQ(rows[0].Server, "s9");
  EXPECT_EQ(rows[1].ID, "http://localhost:" + std::to_string(site.port()));
  EXPECT_EQ(rows[1].State.Status, tunnel::ShareStatus::Online);
  EXPECT_EQ(rows[1].Host, "");
  EXPECT_EQ(rows[1].Server, "larkvee");

  manager.forget("http://localhost:1");
  EXPECT_EQ(manager.list().size(), 1u);
  manager.stop(rows[1].ID);
  EXPECT_EQ(manager.list().at(0).State.Status, tunnel::ShareStatus::Idle);  // still remembered
}

TEST_F(SharesManager, KeepsWhoMayOpenTheLinkAndChangesItWhileShared) {
  LinkLimits limits;
  limits.access.password = tunnel::hashPassword("open sesame").value();
  // The two ranges together cover every IPv4 and IPv6 address, so the list is saved and shown
  // while the password alone decides who gets in.
  limits.access.allow = {tunnel::parseRange("0.0.0.0/0").value(), tunnel::parseRange("::/0").value()};
  limits.lifetime = std::chrono::hours(1);
  const auto share = manager.start(local(), "", "", "shop", limits);
  ASSERT_TRUE(share) << share.error().message;
  ASSERT_TRUE((*share)->Wait());
  EXPECT_TRUE(told("ok: Sharing " + id() + " at https://shop." + world.tunnelDomain() + " through larkvee.example."));

  // Remembered as a salted key, never as the password.
  const std::string saved = testing_support::readFile(data / "share.json");
  EXPECT_NE(saved.find("\"password\": \"scrypt$"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"allow\": [\n      \"0.0.0.0/0\",\n      \"::/0\"\n    ]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"for\": \"1h\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("sesame"), std::string::npos);
  auto row = manager.list().at(0);
  EXPECT_TRUE(row.Password);
  EXPECT_EQ(row.Allow, (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  EXPECT_EQ(row.For, "1h");
  ASSERT_TRUE(row.Ends);
  EXPECT_GT(*row.Ends, std::chrono::system_clock::now() + std::chrono::minutes(59));

  EXPECT_EQ(visit(), 401);
  EXPECT_EQ(visit("Authorization: Basic " + util::base64("anyone:open sesame") + "\r\n"), 200);

  // Changed while shared: the next request is let in without a password.
  ASSERT_TRUE(manager.setLimits(id(), LinkLimits{}));
  EXPECT_EQ(visit(), 200);
  row = manager.list().at(0);
  EXPECT_FALSE(row.Password);
  EXPECT_TRUE(row.Allow.empty());
  EXPECT_FALSE(row.Ends);
  // setLimits also rewrites the saved entry: password, allow and for are gone, while via and name
  // stay.
  EXPECT_EQ(manager.prefs().All().at(id()), (tunnel::Pref{.Via = "larkvee", .Name = "shop"}));
  EXPECT_EQ(manager.limits(id()), LinkLimits{});

  const auto absent = manager.setLimits("http://localhost:1", LinkLimits{});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "http://localhost:1 isn't shared right now");
}

TEST_F(SharesManager, AShareStopsWhenItsTimeIsUp) {
  // Two seconds must be enough for the link to come up and serve the first visit before it ends.
  const auto share = manager.start(local(), "", "", "shop", LinkLimits{.lifetime = std::chrono::seconds(2)});
  ASSERT_TRUE(share);
  ASSERT_TRUE((*share)->Wait());
  EXPECT_EQ(visit(), 200);
  EXPECT_TRUE(told("info: Stopped sharing " + id() + ": the time set for it is up. The link no longer works."));
  // Not polled: the manager must already have let go of the share when it sends the notice.
  EXPECT_EQ(manager.get(id()), nullptr);
  EXPECT_EQ((*share)->State().Status, tunnel::ShareStatus::Idle);
  EXPECT_NE(visit(), 200);
  // The time limit is kept for the next time, as the rest of the link.
  EXPECT_EQ(manager.list().at(0).For, "2s");
}

TEST_F(SharesManager, StopsStrayClients) {
  manager.stopStray();
  EXPECT_TRUE(messages().empty());
  // A client of an earlier run: orphaned, running the app's frpc path.
  std::filesystem::create_directories(data / "tunnels");
  const std::string bin = (data / "tools" / "frpc").string();
  // copy_file refuses an existing target, so the installed client goes first. sleep takes its
  // place because it simply stays alive, for 60 seconds here, under the path being searched for.
  std::filesystem::remove(bin);
  std::filesystem::copy_file("/bin/sleep", bin);
  // The double fork makes the orphan: the middle process exits at once and is reaped by wait, and
  // the sleeper loses its parent. _exit keeps the test program's exit handlers from running in
  // either child.
  if (fork() == 0) {
    if (fork() == 0) {
      execl(bin.c_str(), bin.c_str(), "60", nullptr);
      _exit(127);
    }
    _exit(0);
  }
  wait(nullptr);
  // Until execl has taken effect the grandchild still runs the test program, so the search may
  // find nothing at first.
  ASSERT_TRUE(eventually([&] { return !tunnel::StrayClients(bin, manager.tunnelsDir()).empty(); }));
  manager.stopStray();
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "info: Stopped 1 tunnel client(s) left running from before, so no site stays shared by "
                            "accident."});
  EXPECT_TRUE(eventually([&] { return tunnel::StrayClients(bin, manager.tunnelsDir()).empty(); }));
}

}  // namespace
}  // namespace app
