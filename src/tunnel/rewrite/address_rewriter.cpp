#include "tunnel/rewrite/address_rewriter.h"

#include <cstring>

namespace tunnel {
namespace {

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// After an address, a byte that would make it another host, port or path.
bool continues(char c) { return alnum(c) || std::strchr("-._~%:@", c) != nullptr; }

// Before "//" with no scheme, a byte that makes it part of a path or a word.
bool joinsPath(char c) { return alnum(c) || std::strchr("/.-_~%\\", c) != nullptr; }

bool sameLower(std::string_view text, std::string_view lowerWant) {
  if (text.size() < lowerWant.size()) return false;
  for (std::size_t k = 0; k < lowerWant.size(); ++k) {
    if (lower(text[k]) != lowerWant[k]) return false;
  }
  return true;
}

// The base path as written at `text`, each "/" as "\/" when escaped;
// how many bytes it took, or 0 when it isn't there.
std::size_t baseAt(std::string_view text, std::string_view base, bool escaped) {
  std::size_t at = 0;
  for (const char want : base) {
    if (want == '/' && escaped) {
      if (at >= text.size() || text[at] != '\\') return 0;
      ++at;
    }
    if (at >= text.size() || text[at] != want) return 0;
    ++at;
  }
  return at;
}

}  // namespace

struct AddressRewriter::Match {
  std::size_t start = 0, end = 0;
  std::string_view scheme;  // of the replacement; empty for "//host"
  bool escaped = false;
};

// The address whose "//" (or "\/\/") begins at the "/" at `slash`, if it is
// one of the site's. Nothing before `from` may be taken.
bool AddressRewriter::matchAt(std::string_view text, std::size_t slash, std::size_t from, bool last,
                              Match& m) const {
  const std::size_t n = text.size();
  std::size_t slashes = 0, after = 0;
  if (slash + 1 < n && text[slash + 1] == '/') {
    slashes = slash;
    after = slash + 2;
    m.escaped = false;
  } else if (slash >= 1 && text[slash - 1] == '\\' && slash + 2 < n && text[slash + 1] == '\\' &&
             text[slash + 2] == '/') {
    slashes = slash - 1;
    after = slash + 3;
    m.escaped = true;
  } else {
    return false;
  }
  if (slashes < from) return false;
  const auto before = [&](std::size_t at) { return at > 0 ? text[at - 1] : prev_; };

  // Which scheme it is written with, and what stands for it.
  m.start = slashes;
  m.scheme = {};
  if (before(slashes) == ':') {
    if (slashes <= from) return false;  // its scheme went with an earlier replacement
    std::size_t s = slashes - 1;
    while (s > from && slashes - 1 - s < 6 && alpha(text[s - 1])) --s;
    char letters[6];
    std::size_t length = 0;
    for (std::size_t k = s; k + 1 < slashes; ++k) letters[length++] = lower(text[k]);
    const std::string_view scheme(letters, length);
    const char c = before(s);
    if (s == slashes - 1 || alnum(c) || c == '+' || c == '-' || c == '.') return false;
    const bool secure = a_->publicScheme == "https";
    if (scheme == a_->scheme) {
      m.scheme = a_->publicScheme;
    } else if ((scheme == "ws" && a_->scheme == "http") || (scheme == "wss" && a_->scheme == "https")) {
      m.scheme = secure ? "wss" : "ws";
    } else {
      return false;
    }
    m.start = s;
  } else if (joinsPath(before(slashes))) {
    return false;
  }

  const std::string_view rest = text.substr(after);
  for (const auto& authority : a_->authorities) {
    if (!sameLower(rest, authority)) continue;
    std::size_t end = after + authority.size();
    if (!a_->base.empty()) {
      const std::size_t took = baseAt(text.substr(end), a_->base, m.escaped);
      if (took == 0) continue;
      end += took;
    }
    if (end < n ? continues(text[end]) : !last) continue;
    m.end = end;
    return true;
  }
  return false;
}

std::size_t AddressRewriter::scan(std::string_view text, bool last, std::string& out) {
  const std::size_t n = text.size();
  // A "/" this close to the end may begin an address the next piece ends.
  const std::size_t decided = last ? n : (n > a_->longest + 1 ? n - a_->longest - 1 : 0);
  std::size_t i = 0, p = 0;
  while (p < decided) {
    const void* found = std::memchr(text.data() + p, '/', decided - p);
    if (!found) break;
    const auto q = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    Match m;
    if (!matchAt(text, q, i, last, m)) {
      p = q + 1;
      continue;
    }
    out.append(text.data() + i, m.start - i);
    if (!m.scheme.empty()) out.append(m.scheme).append(":");
    out.append(m.escaped ? "\\/\\/" : "//").append(a_->publicHost);
    ++replaced_;
    i = p = m.end;
  }
  // Held back: from the first "/" not yet decided that may begin "//" or
  // "\/\/", with the scheme that may come before it ("https:\" at most);
  // without one, a scheme the next piece may go on with. A site that streams
  // its text in small pieces gets them through at once.
  constexpr std::size_t kSchemeRoom = 7;
  std::size_t hold = n;
  if (!last) {
    for (std::size_t q = decided; q < n; ++q) {
      if (text[q] == '/' && (q + 1 == n || text[q + 1] == '/' || text[q + 1] == '\\')) {
        hold = q > kSchemeRoom ? q - kSchemeRoom : 0;
        break;
      }
    }
    const bool found = hold < n;
    while (!found && hold > 0 && n - hold < kSchemeRoom &&
           (alpha(text[hold - 1]) || text[hold - 1] == ':' || text[hold - 1] == '\\')) {
      --hold;
    }
  }
  if (hold < i) hold = i;
  out.append(text.data() + i, hold - i);
  if (hold > 0) prev_ = text[hold - 1];
  return hold;
}

void AddressRewriter::feed(std::string_view piece, std::string& out) {
  if (held_.empty()) {
    const std::size_t took = scan(piece, false, out);
    held_.assign(piece.substr(took));
    return;
  }
  held_.append(piece);
  const std::size_t took = scan(held_, false, out);
  held_.erase(0, took);
}

void AddressRewriter::finish(std::string& out) {
  scan(held_, true, out);
  held_.clear();
}

std::string rewriteAll(std::shared_ptr<const SiteAddresses> addresses, std::string_view text) {
  AddressRewriter r(std::move(addresses));
  std::string out;
  r.feed(text, out);
  r.finish(out);
  return out;
}

}  // namespace tunnel
