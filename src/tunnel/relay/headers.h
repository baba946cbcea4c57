// The headers the relay passes on, written straight as text: each hop's own
// fields left out, the relay's own added. Editing Beast's field set instead
// (finds, erases, inserts) cost a fifth of the relay's own instructions on
// small requests. Included only by the relay's own sources and tests.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "tunnel/relay/decisions.h"

namespace tunnel {

// The fields the relay reads (KeyFields), found in one pass.
template <class Fields>
KeyFields keyFields(const Fields& fields) {
  using boost::beast::http::field;
  KeyFields k;
  const auto keep = [](std::string_view& slot, std::string_view value) {
    if (slot.data() == nullptr) slot = value;
  };
  for (const auto& f : fields) {
    switch (f.name()) {
      case field::connection: keep(k.connection, f.value()); break;
      case field::host:
        keep(k.host, f.value());
        ++k.hosts;
        break;
      case field::transfer_encoding:
        keep(k.transferEncoding, f.value());
        ++k.transferEncodings;
        break;
      case field::content_length: k.contentLength = true; break;
      case field::upgrade: keep(k.upgrade, f.value()); break;
      case field::expect: keep(k.expect, f.value()); break;
      case field::location: keep(k.location, f.value()); break;
      case field::origin: keep(k.origin, f.value()); break;
      case field::referer: keep(k.referer, f.value()); break;
      default: break;
    }
  }
  return k;
}

// The last X-Forwarded-For field's value: the tunnel server appends the
// visitor's address to it.
template <class Fields>
std::string_view lastForwardedFor(const Fields& fields) {
  std::string_view last;
  for (const auto& f : fields) {
    if (f.name() == boost::beast::http::field::unknown && boost::beast::iequals(f.name_string(), "X-Forwarded-For")) {
      last = f.value();
    }
  }
  return last;
}

// Fields that belong to one hop only.
inline bool hopByHop(boost::beast::http::field f) {
  using boost::beast::http::field;
  switch (f) {
    case field::connection:
    case field::proxy_connection:
    case field::keep_alive:
    case field::proxy_authenticate:
    case field::proxy_authorization:
    case field::te:
    case field::trailer:
    case field::transfer_encoding:
    case field::upgrade:
      return true;
    default:
      return false;
  }
}

// The forwarding fields the relay sets itself, and their spellings with
// underscores, which servers that pass fields on as variables (CGI, PHP,
// nginx's FastCGI) can't tell from the hyphenated ones.
inline bool forwardingField(std::string_view name) {
  // `name` is `hyphenated` in any case, each "-" of it also spelled "_".
  const auto spelledAs = [name](std::string_view hyphenated) {
    return std::ranges::equal(name, hyphenated, [](char got, char want) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      return want == '-' ? got == '-' || got == '_' : lower(got) == lower(want);
    });
  };
  return spelledAs("X-Forwarded-For") || spelledAs("X-Forwarded-Host") || spelledAs("X-Forwarded-Proto") ||
         (spelledAs("X-Real-IP") && name.contains('_'));
}

// The fields a message's Connection field names as its hop's own, sorted
// once so that each field's lookup costs a binary search: a visitor's list
// of thousands of names, checked against each of thousands of fields, took
// the I/O thread most of a second.
class ConnectionNames {
 public:
  explicit ConnectionNames(std::string_view connection) {
    using boost::beast::iequals;
    for (auto t : boost::beast::http::token_list(connection)) {
      // "close" names no field; the fields "keep-alive" and "upgrade" name
      // are hop-by-hop anyway.
      if (!iequals(t, "close") && !iequals(t, "keep-alive") && !iequals(t, "upgrade")) names_.push_back(t);
    }
    if (names_.size() > 1) std::ranges::sort(names_, boost::beast::iless{});
  }
  bool names(std::string_view field) const {
    if (names_.empty()) return false;
    const auto at = std::ranges::lower_bound(names_, field, boost::beast::iless{});
    return at != names_.end() && boost::beast::iequals(*at, field);
  }

 private:
  std::vector<std::string_view> names_;
};

// One growth check and one copy each, not four: headers are written a
// field at a time for every exchange.
inline void addField(std::string& out, std::string_view name, std::string_view value) {
  const std::size_t at = out.size();
  out.resize(at + name.size() + value.size() + 4);
  char* p = out.data() + at;
  std::char_traits<char>::copy(p, name.data(), name.size());
  p += name.size();
  *p++ = ':';
  *p++ = ' ';
  std::char_traits<char>::copy(p, value.data(), value.size());
  p += value.size();
  *p++ = '\r';
  *p = '\n';
}

inline void addLength(std::string& out, std::uint64_t length) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, length);
  addField(out, "Content-Length", std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

inline void addVersion(std::string& out, unsigned v) {
  const char text[] = {'H', 'T', 'T', 'P', '/', static_cast<char>('0' + v / 10 % 10), '.', static_cast<char>('0' + v % 10)};
  out.append(text, sizeof text);
}

template <class Fields>
void renderRequest(std::string& out, const boost::beast::http::request<boost::beast::http::buffer_body, Fields>& req,
                   const RequestChanges& c) {
  using boost::beast::iequals;
  using boost::beast::http::field;
  out.clear();
  out.append(req.method_string()).append(" ", 1).append(c.target).append(" HTTP/1.1\r\n", 11);
  const ConnectionNames named(c.connection);
  for (const auto& f : req) {
    const field name = f.name();
    if (hopByHop(name) || name == field::host || name == field::content_length || name == field::forwarded) continue;
    if (name == field::expect && c.dropExpect) continue;
    if (name == field::authorization && c.dropAuthorization) continue;
    if ((name == field::accept_encoding && !c.acceptEncoding.empty()) || (name == field::origin && !c.origin.empty()) ||
        (name == field::referer && !c.referer.empty())) {
      continue;
    }
    const std::string_view text = f.name_string();
    if (name == field::unknown && forwardingField(text)) continue;
    if (named.names(text)) continue;
    addField(out, text, f.value());
  }
  if (!c.upgrade.empty()) {
    addField(out, "Connection", "Upgrade");
    addField(out, "Upgrade", c.upgrade);
  }
  if (!c.acceptEncoding.empty()) addField(out, "Accept-Encoding", c.acceptEncoding);
  if (!c.origin.empty()) addField(out, "Origin", c.origin);
  if (!c.referer.empty()) addField(out, "Referer", c.referer);
  if (!c.forwardedFor.empty()) addField(out, "X-Forwarded-For", c.forwardedFor);
  addField(out, "X-Forwarded-Host", c.forwardedHost);
  addField(out, "X-Forwarded-Proto", "https");
  addField(out, "Host", c.host);
  if (c.framing.chunked) {
    addField(out, "Transfer-Encoding", "chunked");
  } else if (c.framing.length) {
    addLength(out, *c.framing.length);
  }
  out.append("\r\n", 2);
}

// A field of the site's answer, by its place among them, that the visitor
// gets with another value or not at all.
struct FieldChange {
  std::size_t index = 0;
  std::optional<std::string> value{};  // none: left out
};

// What the relay changes in the answer the visitor gets.
struct ResponseChanges {
  std::string_view connection;  // the site's Connection field
  unsigned version = 11;        // the visitor's
  const std::string* location = nullptr;  // the rewritten Location, if any
  std::optional<Framing> framing;  // unset: the site's Content-Length stays (answers without a body)
  bool keepAlive = false;
  std::span<const FieldChange> fields{};  // in the order of the fields
};

template <class Response>
void renderResponse(std::string& out, const Response& res, const ResponseChanges& c) {
  using boost::beast::http::field;
  out.clear();
  addVersion(out, c.version);
  const unsigned status = res.result_int();
  const char code[] = {' ', static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                       static_cast<char>('0' + status % 10), ' '};
  out.append(code, sizeof code).append(res.reason()).append("\r\n", 2);
  const ConnectionNames named(c.connection);
  // Fields kept in a row whose lines follow each other go in one copy.
  std::string_view run;
  std::size_t index = 0;
  auto change = c.fields.begin();
  for (const auto& f : res) {
    const field name = f.name();
    bool dropped = hopByHop(name) || (name == field::content_length && c.framing) ||
                   (name == field::location && c.location) || named.names(f.name_string());
    if (change != c.fields.end() && change->index == index++) {
      if (!dropped && change->value) {
        out.append(run);
        run = {};
        addField(out, f.name_string(), *change->value);
      }
      dropped = true;
      ++change;
    }
    if constexpr (requires { f.line(); }) {
      if (dropped) continue;
      const std::string_view line = f.line();
      if (!run.empty() && run.data() + run.size() == line.data()) {
        run = std::string_view(run.data(), run.size() + line.size());
        continue;
      }
      out.append(run);
      run = line;
    } else {
      if (!dropped) addField(out, f.name_string(), f.value());
    }
  }
  out.append(run);
  if (c.location) addField(out, "Location", *c.location);
  if (c.framing && c.framing->chunked) {
    addField(out, "Transfer-Encoding", "chunked");
  } else if (c.framing && c.framing->length) {
    addLength(out, *c.framing->length);
  }
  if (c.version >= 11 && !c.keepAlive) addField(out, "Connection", "close");
  if (c.version < 11 && c.keepAlive) addField(out, "Connection", "keep-alive");
  out.append("\r\n", 2);
}

// A message's header as it was read, field by field (for observers: the
// parser keeps names and values, not the spacing between them).
template <class Message>
void renderAsReceived(std::string& out, const Message& m) {
  out.clear();
  if constexpr (requires { m.method_string(); }) {
    out.append(m.method_string()).append(" ", 1).append(m.target()).append(" ", 1);
    addVersion(out, m.version());
  } else {
    addVersion(out, m.version());
    const unsigned status = static_cast<unsigned>(m.result_int());
    const char code[] = {' ', static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                         static_cast<char>('0' + status % 10), ' '};
    out.append(code, sizeof code).append(m.reason());
  }
  out.append("\r\n", 2);
  if constexpr (requires { m.fieldLines(); }) {
    out.append(m.fieldLines());
  } else {
    for (const auto& f : m) addField(out, f.name_string(), f.value());
  }
  out.append("\r\n", 2);
}

// An answer of the relay's own (a refusal, the 502 page, a bad request).
struct OwnAnswer {
  unsigned version = 11;    // the visitor's
  std::string_view status;  // code and reason: "403 Forbidden"
  std::string_view contentType;
  bool nosniff = false;
  std::string_view body;
  bool keepAlive = false;
  bool head = false;            // a HEAD request gets the header alone
  std::string_view challenge{};  // WWW-Authenticate, for a 401
};

inline void renderOwnAnswer(std::string& out, const OwnAnswer& a) {
  out.clear();
  addVersion(out, a.version);
  out.append(" ", 1).append(a.status).append("\r\n", 2);
  addField(out, "Content-Type", a.contentType);
  if (a.nosniff) addField(out, "X-Content-Type-Options", "nosniff");
  if (!a.challenge.empty()) addField(out, "WWW-Authenticate", a.challenge);
  addLength(out, a.body.size());
  if (a.version >= 11 && !a.keepAlive) addField(out, "Connection", "close");
  if (a.version < 11 && a.keepAlive) addField(out, "Connection", "keep-alive");
  out.append("\r\n", 2);
  if (!a.head) out.append(a.body);
}

}  // namespace tunnel
