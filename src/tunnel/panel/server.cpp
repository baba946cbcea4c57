/*
 * Converts server records to and from their saved JSON form, and supplies the public API's base
 * address and the untrusted-certificate error. The device key and the connections are left out in
 * both directions.
 */
#include "tunnel/panel/server.h"

#include "company/company.h"
#include "util/json_decode.h"

namespace tunnel {

nlohmann::ordered_json toJSON(const Server& s) {
  nlohmann::ordered_json j;
  j["id"] = s.ID;
  j["name"] = s.Name;
  j["url"] = s.URL;
  j["token"] = s.Token;
  // Empty optional values get no key; reading such an entry leaves the field empty again.
  if (!s.Account.empty()) j["account"] = s.Account;
  if (!s.Fingerprint.empty()) j["fingerprint"] = s.Fingerprint;
  j["added"] = s.Added;
  return j;
}

Server serverFromJSON(const nlohmann::json& j) {
  Server s;
  // The reader's result is never asked for, so mistakes go unreported.
  util::JSONReader r(j, "Server");
  r.field("id", s.ID);
  r.field("name", s.Name);
  r.field("url", s.URL);
  r.field("token", s.Token);
  r.field("account", s.Account);
  r.field("fingerprint", s.Fingerprint);
  r.field("added", s.Added);
  return s;
}

const std::string& PublicAPI() {
  static const std::string api =
      "https://api." + std::string(company::CompanyDomain()) + company::APIHostPort() + "/v1";
  return api;
}

util::Error ErrUntrustedCert(const std::string& fp) {
  // The fingerprint is also carried as a separate value, so callers needn't parse the message.
  return util::Error{"the server's certificate isn't trusted (fingerprint " + fp + ")", {},
                     util::ErrorKind::UntrustedCert, fp};
}

}  // namespace tunnel
