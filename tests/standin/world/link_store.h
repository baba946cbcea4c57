// The links the stand-in panel has made, kept per owner (a panel token with
// its account, or a device key). Link names are unique across owners, since
// each is a subdomain of the one tunnel domain.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace standin::world {

struct Link {
  std::string name;
  std::string owner;
  std::string user;  // the frp user the link's client logs in as
  std::string key;   // the link's own key, sent by frpc as metadatas.token
  int port = 0;
  std::string createdAt;
  int logins = 0;  // login attempts seen by the tunnel service
};

class LinkStore {
 public:
  std::vector<const Link*> ownedBy(const std::string& owner) const;
  Link* find(const std::string& name);
  Link* findByKey(const std::string& key);
  const std::vector<Link>& all() const { return links_; }

  // The error is the panel's text for the refusal.
  [[nodiscard]] std::expected<Link, std::string> create(const std::string& owner, const std::string& user,
                                                        const std::string& name, int port, int limit);
  bool remove(const std::string& name);

 private:
  std::vector<Link> links_;
};

bool validLinkName(const std::string& name);

}  // namespace standin::world
