// What the relay decides about one exchange, as plain functions of what it
// has read: whether a request is refused, what changes on its way to the
// site, how the answer is framed for the visitor, whether each connection
// stays open, and whether a failed attempt may go again. The session
// (session.cpp) only carries these out on its sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/verb.hpp>

namespace tunnel {

// The fields the relay reads, found in one pass (headers.h): each of
// Beast's lookups by name walks a tree with case-blind compares. The first
// of each counts.
struct KeyFields {
  std::string_view connection{}, host{}, upgrade{}, expect{}, location{}, transferEncoding{}, origin{}, referer{};
  int hosts = 0, transferEncodings = 0;
  bool contentLength = false;
};

// The status that refuses a request whose framing or Host is unsound, or 0.
// A body coded other than plainly chunked, or framed both ways, could be
// read by the site other than the relay reads it, and what one of them
// takes for body the other would take for the next request.
int refusedRequest(const KeyFields& k, unsigned version);

// HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to
// stay.
bool keepsAlive(unsigned version, std::string_view connection);

// The status logged for an exchange whose visitor left before its answer
// could begin, as nginx logs it: neither the site's fault nor an answer.
inline constexpr int kVisitorLeft = 499;

// The status line of an answer of the relay's own to a request it refused
// as unsound: "400 Bad Request" and the like.
std::string_view rejectionStatus(int status);

// How an outgoing body is framed.
struct Framing {
  bool chunked = false;
  std::optional<std::uint64_t> length{};  // when not chunked

  bool operator==(const Framing&) const = default;
};

// What the relay puts into the request the local site gets.
struct RequestChanges {
  std::string_view connection{};  // the visitor's Connection field
  std::string_view target{};
  std::string_view host{};
  std::string_view forwardedFor{};  // empty: not known
  std::string_view forwardedHost{};
  std::string_view upgrade{};  // the protocol asked for, or empty
  bool dropExpect = false;   // the relay answers "100-continue" itself
  bool dropAuthorization = false;  // it carried the share's password
  Framing framing{};
  // Set when the relay rewrites the site's addresses: the codings the site
  // may use, and the visitor's Origin and Referer turned back into the
  // site's own address.
  std::string_view acceptEncoding{}, origin{}, referer{};
};

// What the changes are made of besides the visitor's fields.
struct RequestFacts {
  std::string_view target{};      // the request target for the site (upstreamTarget)
  std::string_view shareHost{};   // the share's Host setting, or empty
  std::string_view targetHost{};  // the local address's host, with its port
  std::string_view peer{};        // the address the visitor connection came from
  bool hasBody = false;         // a body follows the header
  Framing framing{};              // the body's, as the visitor sent it
};

RequestChanges requestChanges(const KeyFields& asked, const RequestFacts& facts);

// The site's answer header, as far as its framing goes.
struct AnswerFacts {
  int status = 0;
  bool headRequest = false;      // the visitor asked with HEAD
  unsigned visitorVersion = 11;  // 10 or 11
  bool visitorKeepAlive = false;
  bool siteKeepAlive = false;  // keepsAlive() of the site's answer
  bool siteNeedsEof = false;   // the answer's body ends when the site closes
  bool early = false;          // the site answered before taking the whole request
  std::optional<std::uint64_t> contentLength{};
  bool siteChunked = false;
};

// How the answer goes to the visitor.
struct AnswerPlan {
  bool bodyless = false;           // the header alone
  std::optional<Framing> framing{};  // unset with bodyless: the site's Content-Length stays
  bool keepAlive = false;          // the visitor's connection stays open
  bool siteReusable = false;       // the site's connection may be pooled once the answer is read

  bool operator==(const AnswerPlan&) const = default;
};

AnswerPlan planAnswer(const AnswerFacts& facts);

// Whether the site's connection goes back to the pool after an answer.
bool backToPool(const AnswerPlan& plan, bool answerReadWhole, bool relayClosed);

// Whether a request may go again on a fresh connection after its attempt
// on a pooled one failed: only when the site can't have acted on it.
struct FailedAttempt {
  bool pooled = false;  // the connection came from the pool
  bool whileSending = false;  // the request's sending failed, else the wait for the answer
  bool sentAny = false;  // some byte of the request reached the site
  bool tookAny = false;  // some byte of the body was taken from the visitor
  bool answered = false;  // some byte of an answer came
  bool hasBody = false;
  boost::beast::http::verb method = boost::beast::http::verb::get;
};

bool mayRetry(const FailedAttempt& attempt);

// The visitor's address as the tunnel server gave it: the last entry of
// the last X-Forwarded-For field, which the server appends. Empty when that
// is no address.
std::string visitorAddress(std::string_view forwardedFor);
// An address as the log and X-Forwarded-For write it: an IPv4-mapped IPv6
// one as IPv4.
std::string addressText(const boost::asio::ip::address& address);

// What counts as one visitor for the limit on exchanges under way: its
// address, or for IPv6 its /64.
std::string visitorGroup(const std::string& visitor);

}  // namespace tunnel
