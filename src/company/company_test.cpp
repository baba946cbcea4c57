/*
 * Checks how settings are tidied, how ports fall back to their defaults and how placeholders are
 * filled, using a made-up Branding in place of the build's own.
 */
#include "company/company.h"

#include <gtest/gtest.h>

namespace company {
namespace {

// The empty website and untidy tunnel domain make expand use its fallback and its clean-up.
Branding sample() { return {"Acme Ltd", "acme.example", "", " Tunnel.Acme.Example. ", "443", "8443"}; }

TEST(Company, BareDomain) {
  EXPECT_EQ(bareDomain(" Tunnel.Acme.Example.. "), "tunnel.acme.example");
  EXPECT_EQ(bareDomain(""), "");
}

TEST(Company, Ports) {
  // Zero, 70000, empty text and words all fall back to 443, hence no suffix. "+8080" loses its
  // sign because the suffix is printed from the number.
  const struct {
    std::string port, hostPort;
  } cases[] = {{"443", ""}, {"8443", ":8443"}, {"0", ""}, {"70000", ""}, {"", ""}, {"https", ""}, {"+8080", ":8080"}};
  for (const auto& c : cases) {
    Branding b = sample();
    b.APIPort = c.port;
    EXPECT_EQ(APIHostPort(b), c.hostPort) << c.port;
  }
  Branding b = sample();
  b.PanelPort = "abc";
  EXPECT_EQ(PanelPortString(b), "8443");
  EXPECT_EQ(expand("@COMPANY_PANEL_PORT@", [](std::string_view s) { return std::string(s); }, b), "8443");
}

TEST(Company, Expand) {
  const Branding b = sample();
  std::vector<std::string> seen;
  // Records each call and marks its result, so the test sees both what was transformed and where
  // it landed.
  const auto brackets = [&](std::string_view s) {
    seen.emplace_back(s);
    return "[" + std::string(s) + "]";
  };
  // Without the underscore the common prefix is missing, so expand returns before any transform.
  EXPECT_EQ(expand("no placeholder @COMPANY here", brackets, b), "no placeholder @COMPANY here");
  EXPECT_TRUE(seen.empty());

  EXPECT_EQ(expand("@COMPANY_NAME@ @COMPANY_DOMAIN@ @COMPANY_WEBSITE@ @COMPANY_TUNNEL_DOMAIN@ "
                   "@COMPANY_API_PORT@ @COMPANY_PANEL_PORT@ @COMPANY_OTHER@",
                   brackets, b),
            "[Acme Ltd] [acme.example] [acme.example] [tunnel.acme.example] 443 8443 @COMPANY_OTHER@");
  EXPECT_EQ(seen, (std::vector<std::string>{"Acme Ltd", "acme.example", "acme.example", "tunnel.acme.example"}));

  seen.clear();
  std::ignore = expand("@COMPANY_PORT", brackets, b);
  EXPECT_EQ(seen.size(), 4u);  // called for all four whether used or not

  Branding withSite = b;
  withSite.CompanyWebsite = "www.acme.example";
  EXPECT_EQ(expand("@COMPANY_WEBSITE@", [](std::string_view s) { return std::string(s); }, withSite),
            "www.acme.example");
}

}  // namespace
}  // namespace company
