#include "tunnel/local/check_local.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

// Puts the system lookup back when a test ends.
class CheckLocalTest : public ::testing::Test {
 protected:
  void TearDown() override { lookupIP = saved_; }
  // Filled when the fixture is built, before the test body can replace the lookup; googletest
  // builds a new fixture for each test.
  LookupFn saved_ = lookupIP;
};

Target target(const std::string& text) {
  auto t = parseTarget(text);
  EXPECT_TRUE(t) << text;
  return *t;
}

// Success becomes an empty string, so in the tables below an empty message means the address is
// accepted.
std::string checkError(const std::string& text) {
  auto st = CheckLocal(target(text));
  return st ? "" : st.error().message;
}

TEST_F(CheckLocalTest, AddressLiterals) {
  const struct {
    std::string target, err;
  } cases[] = {
      {"http://127.0.0.1:8080", ""},
      {"http://127.8.9.1", ""},
      {"http://192.168.1.20", ""},
      {"http://10.1.2.3", ""},
      {"http://172.16.0.1", ""},
      {"http://172.31.255.255", ""},
      {"http://[::1]:8080", ""},
      {"http://[fd00::5]", ""},
      {"http://[::ffff:192.168.0.1]", ""},
      {"http://8.8.8.8",
       "8.8.8.8 is on the internet (8.8.8.8): DO Devovu shares websites on this computer or your local network only"},
      {"http://0.0.0.0", "0.0.0.0 is on the internet (0.0.0.0): DO Devovu shares websites on this computer or your "
                         "local network only"},
      {"http://172.32.0.1", "172.32.0.1 is on the internet (172.32.0.1): DO Devovu shares websites on this computer "
                            "or your local network only"},
      {"http://169.254.1.1", "169.254.1.1 is on the internet (169.254.1.1): DO Devovu shares websites on this "
                             "computer or your local network only"},
      {"http://100.64.0.1", "100.64.0.1 is on the internet (100.64.0.1): DO Devovu shares websites on this computer "
                            "or your local network only"},
      {"http://[::ffff:8.8.4.4]", "::ffff:8.8.4.4 is on the internet (8.8.4.4): DO Devovu shares websites on this "
                                  "computer or your local network only"},
      {"http://[fe80::1]", "fe80::1 is on the internet (fe80::1): DO Devovu shares websites on this computer or your "
                           "local network only"},
  };
  // Literals must not reach the lookup. If one did, this failure would turn into the "can't be
  // found" message and its row would not match.
  lookupIP = [](auto, const std::string& host) -> util::Result<std::vector<std::string>> {
    return util::fail("no lookup expected for " + host);
  };
  for (const auto& c : cases) EXPECT_EQ(checkError(c.target), c.err) << c.target;
}

TEST_F(CheckLocalTest, LocalhostResolvesLocally) {
  // No replacement here, so the result depends on the machine resolving localhost to loopback
  // addresses.
  EXPECT_EQ(checkError("http://localhost:8080"), "");
}

TEST_F(CheckLocalTest, NamesAreCheckedAddressByAddress) {
  const struct {
    util::Result<std::vector<std::string>> found;
    std::string err;
  } cases[] = {
      {std::vector<std::string>{"192.168.1.5", "::1"}, ""},
      {std::vector<std::string>{"127.0.0.1", "93.184.216.34", "8.8.8.8"},
       "shop.test is on the internet (93.184.216.34): DO Devovu shares websites on this computer or your local "
       "network only"},
      {std::vector<std::string>{}, "shop.test can't be found on this computer: check the name (and your hosts file)"},
      {util::fail("timed out"), "shop.test can't be found on this computer: check the name (and your hosts file)"},
  };
  for (const auto& c : cases) {
    // Holds the row by reference, so it is set anew for each row and is called only within that
    // round.
    lookupIP = [&](auto, const std::string& host) {
      // The lookup gets the bare name: the :8080 of the address is gone by then.
      EXPECT_EQ(host, "shop.test");
      return c.found;
    };
    EXPECT_EQ(checkError("http://shop.test:8080"), c.err);
  }
}

TEST_F(CheckLocalTest, LookupGetsFiveSeconds) {
  std::chrono::steady_clock::time_point deadline;
  lookupIP = [&](std::chrono::steady_clock::time_point d, const std::string&) -> util::Result<std::vector<std::string>> {
    deadline = d;
    // Fails at once, so the test learns the deadline without waiting for it.
    return util::fail("deadline passed");
  };
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(checkError("http://slow.test"), "slow.test can't be found on this computer: check the name (and your hosts file)");
  const auto after = std::chrono::steady_clock::now();
  // The deadline was computed between the two clock readings, so these bounds hold however long
  // the call took.
  EXPECT_GE(deadline, before + std::chrono::seconds(5));
  EXPECT_LE(deadline, after + std::chrono::seconds(5));
}

}  // namespace
}  // namespace tunnel
