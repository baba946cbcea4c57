/*
 * Turns a panel API call into HTTP exchanges and, for JSON calls, into the envelope's data.
 * CallJSON serialises its input and collects the answer, Call adds the account and builds the
 * address, and send sets the headers and loops over performHTTP, judging redirects itself. One
 * deadline, fixed before the first exchange, covers all hops. An HTTP error status is still a
 * normal Response here; only decodeEnvelope turns an answer into success or failure.
 */
#include "tunnel/panel/api.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include "tunnel/panel/http_exchange.h"
#include "tunnel/panel/identity.h"
#include "util/json_decode.h"
#include "util/json_text.h"
#include "util/quote.h"
#include "util/strings.h"

namespace tunnel {
namespace urls = boost::urls;

namespace {

// Go's url.Values.Encode: keys sorted, query-component escaping.
std::string encodeQuery(const Query& query) {
  // A space becomes '+', other bytes outside the unreserved set are percent-encoded: key "a" with
  // values "x y" and "1&2" gives a=x+y&a=1%262.
  urls::encoding_opts opts;
  opts.space_as_plus = true;
  std::string out;
  for (const auto& [key, values] : query) {
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += urls::encode(key, urls::unreserved_chars, opts);
      out += '=';
      out += urls::encode(v, urls::unreserved_chars, opts);
    }
  }
  return out;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

util::Result<Response> send(const Server& server, std::string_view method, const std::string& url,
                            const Query& query, const std::optional<std::string>& body,
                            std::chrono::seconds limit, const BodySink& sink, std::stop_token stop,
                            const Progress& progress) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  HTTPRequest req;
  req.method = std::string(method);
  req.url = url;
  if (!query.empty()) req.url += "?" + encodeQuery(query);
  req.body = body;
  req.pin = server.Fingerprint;
  req.pool = server.Connections.get();
  req.stop = std::move(stop);
  req.progress = progress;
  // Only one of the two headers is sent: a server with both fields set is addressed by its device.
  if (!server.Device.empty()) {
    req.headers.push_back("X-LV-Device: " + server.Device);
  } else {
    req.headers.push_back("Authorization: Bearer " + server.Token);
  }
  req.headers.push_back("User-Agent: " + UserAgent);

  const std::string op = util::toLower(method);
  // "GET" is lowered to "get", then its first letter raised, so error texts begin with "Get".
  const std::string errOp = op.empty() ? op : std::string(1, static_cast<char>(std::toupper(op[0]))) + op.substr(1);
  // The query may hold a key (the download's "t"): error texts are shown
  // and pasted into reports, so they name the address without it.
  const auto wrap = [&](const std::string& at, const std::string& cause) {
    return util::fail(errOp + " " + util::quote(at.substr(0, at.find_first_of("?#"))) + ": " + cause);
  };

  const auto first = urls::parse_uri(req.url);
  if (!first) return wrap(req.url, "invalid URL");
  // Redirects are compared with the first address, not the previous hop, so a chain can't drift
  // away step by step. The port counts as written: "host" and "host:443" differ.
  const std::string firstHost = util::toLower(first->encoded_host_and_port());
  const std::string firstScheme(first->scheme());

  for (int made = 0;; ++made) {
    HTTPExchange ex = performHTTP(req, deadline, sink);
    // Returned without wrap, so that the error is built from the fingerprint itself.
    if (ex.untrustedFP) return std::unexpected(ErrUntrustedCert(*ex.untrustedFP));
    if (ex.failure) return wrap(req.url, *ex.failure);
    // A redirect status without a Location is a final answer too; its body has gone to sink like
    // any other.
    if (!isRedirect(ex.status) || ex.location.empty()) {
      Response resp{ex.status, ex.statusLine, std::nullopt};
      // A broken body doesn't fail the call: the status and the pieces sink already got still
      // stand.
      if (ex.bodyFailure) resp.bodyError = wrap(req.url, *ex.bodyFailure).error();
      return resp;
    }
    // Redirects are ours to judge: only back to the same address, at most four.
    urls::url next;
    const auto ref = urls::parse_uri_reference(ex.location);
    const auto base = urls::parse_uri(req.url);
    if (!ref || !base || !urls::resolve(*base, *ref, next)) {
      return wrap(req.url, "failed to parse Location header " + util::quote(ex.location));
    }
    // made is 0 for the first exchange, so a redirect from the fifth (4 + 1 >= 5) is refused.
    if (made + 1 >= 5) return wrap(req.url, "too many redirects");
    if (util::toLower(next.encoded_host_and_port()) != firstHost || next.scheme() != firstScheme) {
      return wrap(req.url, "the server sent a redirect to another address");
    }
    // The next exchange reuses req.headers with the token or device key, so the address check has
    // to come before this.
    req.url = std::string(next.buffer());
    // 307 and 308 repeat method and body; the others go on without a body, as GET unless the
    // method was HEAD.
    if (ex.status != 307 && ex.status != 308) {
      if (req.method != "GET" && req.method != "HEAD") req.method = "GET";
      req.body.reset();
    }
  }
}

util::Result<Response> Call(const Server& server, std::string_view method, std::string_view path, Query query,
                            const std::optional<std::string>& body, std::chrono::seconds limit,
                            const BodySink& sink, std::stop_token stop, const Progress& progress) {
  // Replaces any account the caller put into the query.
  if (!server.Account.empty()) query["account"] = {server.Account};
  std::string url = server.URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  return send(server, method, url, query, body, limit, sink, std::move(stop), progress);
}

util::Result<nlohmann::json> CallJSON(const Server& server, std::string_view method, std::string_view path,
                                      Query query, const std::optional<nlohmann::ordered_json>& in,
                                      std::stop_token stop) {
  std::optional<std::string> body;
  if (in) body = util::jsonText(*in);
  std::string answer;
  const auto collect = [&](int, std::string_view chunk) {
    // answer never outgrows the limit, so this can't wrap below zero. A chunk that exactly fills
    // the room is accepted; a larger one is cut and ends the reading.
    const std::size_t room = maxJSONAnswer - answer.size();
    answer.append(chunk.substr(0, room));
    return chunk.size() <= room;
  };
  // A broken-off body is used as far as it came; it then fails to decode.
  const Response resp =
      TRY(Call(server, method, path, std::move(query), body, std::chrono::seconds(60), collect, std::move(stop)));

  return decodeEnvelope(answer, resp.status, resp.statusLine);
}

util::Result<nlohmann::json> decodeEnvelope(std::string_view answer, int status, const std::string& statusLine) {
  // With exceptions off, malformed JSON gives a discarded value, which is tested below.
  const auto envelope = nlohmann::json::parse(answer, nullptr, false);
  bool ok = false;
  std::string message;
  util::JSONReader r(envelope, "envelope");
  r.field("ok", ok);
  r.field("error", message);
  if (envelope.is_discarded() || !r.result()) {
    return util::fail("that address didn't answer like an ZE Vuzed (HTTP " + std::to_string(status) + ")");
  }
  // The envelope decides, not the HTTP status: a 200 with ok false is an error.
  if (!ok) return util::fail(message.empty() ? statusLine : message);
  return r.raw("data");
}

}  // namespace tunnel
