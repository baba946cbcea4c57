// Replaces the site's own addresses in a text with the public link, as the
// text flows piece by piece: an address split across two pieces is found
// all the same, and only the few bytes that may begin one are held back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tunnel/rewrite/site_addresses.h"

namespace tunnel {

class AddressRewriter {
 public:
  explicit AddressRewriter(std::shared_ptr<const SiteAddresses> addresses) : a_(std::move(addresses)) {}

  // Appends to `out` what can be told of `piece` so far.
  void feed(std::string_view piece, std::string& out);
  // Appends the rest, the text having ended.
  void finish(std::string& out);
  std::size_t replaced() const { return replaced_; }

 private:
  struct Match;
  std::size_t scan(std::string_view text, bool last, std::string& out);
  bool matchAt(std::string_view text, std::size_t slash, std::size_t from, bool last, Match& m) const;

  std::shared_ptr<const SiteAddresses> a_;
  std::string held_;
  char prev_ = 0;  // the last byte passed on; 0 at the start
  std::size_t replaced_ = 0;
};

// A whole text rewritten at once (a header's value, say).
std::string rewriteAll(std::shared_ptr<const SiteAddresses> addresses, std::string_view text);

}  // namespace tunnel
