#include "tunnel/relay/decisions.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "util/strings.h"

namespace tunnel {
namespace http = boost::beast::http;

namespace {

bool hasToken(std::string_view list, std::string_view token) { return http::token_list(list).exists(token); }

}  // namespace

int refusedRequest(const KeyFields& k, unsigned version) {
  if (k.transferEncodings > 0) {
    if (k.contentLength) return 400;
    if (k.transferEncodings > 1 || !boost::beast::iequals(k.transferEncoding, "chunked")) return 501;
  }
  // HTTP/1.1 asks for exactly one Host.
  if (version >= 11 && k.hosts != 1) return 400;
  if (k.hosts > 1) return 400;
  return 0;
}

bool keepsAlive(unsigned version, std::string_view connection) {
  http::token_list tokens(connection);
  return version >= 11 ? !tokens.exists("close") : tokens.exists("keep-alive");
}

std::string_view rejectionStatus(int status) {
  switch (status) {
    case 400: return "400 Bad Request";
    case 429: return "429 Too Many Requests";
    case 431: return "431 Request Header Fields Too Large";
    case 501: return "501 Not Implemented";
    default: return "500 Internal Server Error";
  }
}

RequestChanges requestChanges(const KeyFields& asked, const RequestFacts& facts) {
  // The relay reads the body itself, so it answers "100-continue" at once
  // instead of relaying the site's own interim answer.
  const bool expectsContinue = facts.hasBody && boost::beast::iequals(asked.expect, "100-continue");
  return RequestChanges{
      .connection = asked.connection,
      .target = facts.target,
      .host = !facts.shareHost.empty() ? facts.shareHost : !asked.host.empty() ? asked.host : facts.targetHost,
      .forwardedFor = facts.peer,
      .forwardedHost = asked.host,
      // An upgrade to h2c would turn the connection into HTTP/2 streams the
      // relay can't see, refused paths among them: such a request goes on
      // as a plain one.
      .upgrade = hasToken(asked.connection, "upgrade") && !hasToken(asked.upgrade, "h2c") ? asked.upgrade
                                                                                            : std::string_view(),
      .dropExpect = expectsContinue,
      .framing = facts.framing,
  };
}

AnswerPlan planAnswer(const AnswerFacts& f) {
  AnswerPlan plan;
  // A body that ends by closing leaves nothing to reuse, nor does an answer
  // that came while the rest of the request was still to be read.
  plan.siteReusable = f.siteKeepAlive && !f.siteNeedsEof && !f.early;
  plan.keepAlive = f.visitorKeepAlive && !f.early;
  plan.bodyless = f.headRequest || f.status / 100 == 1 || f.status == 204 || f.status == 304;
  if (plan.bodyless) return plan;
  if (f.contentLength && !f.siteChunked) {
    plan.framing = Framing{.length = *f.contentLength};
  } else if (f.visitorVersion >= 11) {
    plan.framing = Framing{.chunked = true, .length = std::nullopt};
  } else {
    // HTTP/1.0 knows no chunks: a body of unknown length ends by closing.
    plan.framing = Framing{};
    plan.keepAlive = false;
  }
  return plan;
}

bool backToPool(const AnswerPlan& plan, bool answerReadWhole, bool relayClosed) {
  return plan.siteReusable && answerReadWhole && !relayClosed;
}

bool mayRetry(const FailedAttempt& a) {
  // A pooled connection may have been closed by the site while idle; a
  // fresh one failing is the site's own answer.
  if (!a.pooled) return false;
  if (a.whileSending) return !a.sentAny && !a.tookAny;
  const bool repeatable = a.method == http::verb::get || a.method == http::verb::head ||
                          a.method == http::verb::options;
  return !a.answered && !a.hasBody && repeatable;
}

std::string visitorAddress(std::string_view forwardedFor) {
  const auto comma = forwardedFor.rfind(',');
  const std::string_view last = util::trimSpace(comma == std::string_view::npos ? forwardedFor
                                                                                : forwardedFor.substr(comma + 1));
  // Longer than any address: not worth parsing.
  if (last.empty() || last.size() > 64) return "";
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(last), ec);
  if (ec) return "";
  return addressText(address);
}

std::string addressText(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return address.to_v6().to_v4().to_string();
  return address.to_string();
}

std::string visitorGroup(const std::string& visitor) {
  // Only IPv6 is grouped: the rest needs no second parse.
  if (visitor.find(':') == std::string::npos) return visitor;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(visitor, ec);
  if (ec || !address.is_v6()) return visitor;
  // One subscriber holds a whole /64; its addresses are one visitor.
  auto bytes = address.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace tunnel
