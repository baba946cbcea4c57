/*
 * Turns the build's settings into the forms the program uses, and fills them into documents. Port
 * texts pass through portOr, so an unusable setting becomes the default before it reaches a URL or
 * a document.
 */
#include "company/company.h"

#include "company/build_settings.h"
#include "util/strings.h"

namespace company {

const Branding& built() {
  static constexpr Branding b{build::companyName, build::companyDomain, build::companyWebsite,
                              build::tunnelDomain, build::apiPort,      build::panelPort};
  return b;
}

std::string_view AppID() { return build::appID; }

std::string bareDomain(std::string_view text) {
  // Spaces go before dots, so the dots in "acme.example.. " are at the end when the loop looks.
  // Text of dots alone becomes empty.
  std::string out = util::toLower(util::trimSpace(text));
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

int portOr(std::string_view text, int def) {
  const auto n = util::parseInt(text);
  // The range is checked before the cast, so narrowing to int can't change the value.
  if (!n || *n < 1 || *n > 65535) return def;
  return static_cast<int>(*n);
}

std::string APIPortString(const Branding& b) { return std::to_string(portOr(b.APIPort, 443)); }

std::string PanelPortString(const Branding& b) { return std::to_string(portOr(b.PanelPort, 8443)); }

std::string APIHostPort(const Branding& b) {
  // Compares the parsed port, so text such as "https" counts as 443 and gives no suffix.
  if (portOr(b.APIPort, 443) == 443) return "";
  return ":" + APIPortString(b);
}

std::string expand(std::string_view document, const Transform& transform, const Branding& b) {
  std::string out(document);
  if (out.find("@COMPANY_") == std::string::npos) return out;
  // The transform runs once per textual value, in this order, used or not.
  const std::string name = transform(b.CompanyName);
  const std::string domain = transform(b.CompanyDomain);
  const std::string website = transform(b.CompanyWebsite.empty() ? b.CompanyDomain : b.CompanyWebsite);
  // Cleaned before the transform, which must escape the final text.
  const std::string tunnel = transform(bareDomain(b.TunnelDomain));
  out = util::replaceAll(out, "@COMPANY_NAME@", name);
  out = util::replaceAll(out, "@COMPANY_DOMAIN@", domain);
  out = util::replaceAll(out, "@COMPANY_WEBSITE@", website);
  out = util::replaceAll(out, "@COMPANY_TUNNEL_DOMAIN@", tunnel);
  // Ports skip the transform: they are plain digits made by std::to_string.
  out = util::replaceAll(out, "@COMPANY_API_PORT@", APIPortString(b));
  out = util::replaceAll(out, "@COMPANY_PANEL_PORT@", PanelPortString(b));
  return out;
}

std::string Expand(std::string_view document) {
  return expand(document, [](std::string_view s) { return std::string(s); });
}

}  // namespace company
