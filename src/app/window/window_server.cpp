#include "app/window/window_server.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "app/settings.h"
#include "platform/clean_path.h"
#include "tunnel/panel/names.h"
#include "util/hex.h"
#include "util/json_decode.h"
#include "util/json_text.h"
#include "util/random.h"
#include "util/strings.h"

namespace app::window {
namespace {

constexpr std::string_view kExpired = "This link has expired: open DO Devovu again.";
constexpr std::string_view kNoSession = "Open DO Devovu from its app icon.";
constexpr std::string_view kNotFound = "404 page not found";
// What the launch link answers once its code is spent; its own icon, so
// that the browser asks for no other.
constexpr std::string_view kOnToWindow =
    "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0;url=/\">"
    "<link rel=icon href=\"data:,\"><title>DO Devovu</title><p><a href=\"/\">Open DO Devovu</a></p>\n";

void refuse(WindowResponse& r, int status, std::string_view text) {
  r.status = status;
  r.closes = true;
  r.set("Content-Type", "text/plain; charset=utf-8");
  r.set("X-Content-Type-Options", "nosniff");
  r.body = std::string(text) + "\n";
}

// Takes the same time wherever the two differ, so that the token cannot be
// guessed byte by byte.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool cookieValueByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

// The first well-formed cookie of that name, as browsers send them.
std::optional<std::string> findCookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    auto part = util::trimSpace(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos || util::trimSpace(part.substr(0, eq)) != name) continue;
    auto value = part.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    bool ok = true;
    for (unsigned char c : value) ok = ok && cookieValueByte(c);
    if (ok) return std::string(value);
  }
  return std::nullopt;
}

// Folds the way Go's decoder matches keys: ASCII case, and the long s of
// U+017F, which folds to "s".
std::string foldKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key.compare(i, 2, "\xC5\xBF") == 0) {
      out += 's';
      ++i;
      continue;
    }
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

}  // namespace

void WindowResponse::set(std::string_view name, std::string value) {
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string WindowResponse::get(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return "";
}

std::string randHex(std::size_t n) {
  auto bytes = util::randomBytes(n);
  if (!bytes) {
    // Without secure random numbers neither the token nor the launch code
    // could keep other programs out; there is no safe way on.
    std::fprintf(stderr, "do-devovu: %s\n", bytes.error().message.c_str());
    std::abort();
  }
  return util::hex(*bytes);
}

void writeJSON(WindowResponse& response, int status, const nlohmann::ordered_json& value) {
  response.status = status;
  response.set("Content-Type", "application/json");
  response.set("Cache-Control", "no-store");
  response.body = util::jsonText(value) + "\n";
}

bool jsonPost(const WindowRequest& request) {
  if (!request.origin.empty() && request.origin != "http://" + request.host) return false;
  if (request.method != "POST") return false;
  const std::string_view type = request.contentType;
  return type == "application/json" || type.starts_with("application/json;");
}

util::Result<shareRequest> decodeShareRequest(std::string_view body) {
  shareRequest out;
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return out;
  nlohmann::ordered_json value;
  try {
    std::istringstream in{std::string(body)};
    // Reading from a stream stops after the first value, as Go's decoder does.
    in >> value;
  } catch (const nlohmann::json::exception& e) {
    return util::fail(e.what());
  }
  if (value.is_null()) return out;
  if (!value.is_object()) return util::fail("json: cannot unmarshal into shareRequest");
  // Go assigns keys in the order they come, each to the field its fold
  // names, so the last of "action" and "Action" wins.
  nlohmann::json folded = nlohmann::json::object();
  for (const auto& [k, v] : value.items()) folded[foldKey(k)] = nlohmann::json(v);
  util::JSONReader r(folded, "shareRequest");
  r.field("Action", out.Action);
  r.field("Name", out.Name);
  r.field("Target", out.Target);
  r.field("Host", out.Host);
  r.field("Tunnel", out.Tunnel);
  r.field("Lang", out.Lang);
  r.field("Since", out.Since);
  r.field("Seq", out.Seq);
  r.field("Method", out.Method);
  r.field("Path", out.Path);
  r.field("Headers", out.Headers);
  r.field("Body", out.Body);
  r.field("Password", out.Password);
  r.field("KeepPassword", out.KeepPassword);
  r.field("Allow", out.Allow);
  r.field("For", out.For);
  r.field("NoRewrite", out.NoRewrite);
  TRY(r.result());
  return out;
}

windowServer::windowServer(shares& shares_, std::string dir_, int port, FileTree files_)
    : s(shares_),
      dir(std::move(dir_)),
      token(randHex(32)),
      cookie(fmt::format("dodevovu_{}", port)),
      addr(fmt::format("127.0.0.1:{}", port)),
      files(std::move(files_)),
      suggest(tunnel::randomName()) {}

util::Result<std::shared_ptr<windowServer>> newWindowServer(shares& s, const std::string& dir, int port,
                                                            const FileTree& files) {
  FileTree web;
  for (const auto& [path, file] : files) {
    if (path.starts_with("web/") && path.size() > 4) web.emplace(path.substr(4), file);
  }
  if (web.empty()) return util::fail("the embedded files have no folder \"web\"");
  return std::make_shared<windowServer>(s, dir, port, std::move(web));
}

std::string windowServer::launchURL() {
  const std::string code = randHex(16);
  {
    std::lock_guard lock(mu);
    codes[code] = Clock::now() + codeLife;
  }
  return "http://" + addr + "/?c=" + code;
}

bool windowServer::spendCode(const std::string& code) {
  std::lock_guard lock(mu);
  const auto it = codes.find(code);
  if (it == codes.end()) return false;
  const auto expires = it->second;
  codes.erase(it);
  return Clock::now() < expires;
}

std::size_t windowServer::codesLeft() {
  const auto now = Clock::now();
  std::lock_guard lock(mu);
  std::erase_if(codes, [&](const auto& code) { return code.second <= now; });
  return codes.size();
}

WindowResponse windowServer::ServeHTTP(const WindowRequest& request, const ReadRequest& read) {
  WindowResponse r;
  if (request.host != addr) {
    refuse(r, 403, "forbidden");
    return r;
  }
  r.set("Referrer-Policy", "no-referrer");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("X-Frame-Options", "DENY");
  r.set("Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");

  auto url = boost::urls::parse_origin_form(request.target);
  if (!url) {
    refuse(r, 400, "bad request");
    return r;
  }
  const std::string path = url->path();
  const std::string query(url->encoded_query());

  if (path == "/") {
    const auto params = url->params();
    const auto c = params.find("c");
    if (c != params.end()) {
      if (!spendCode((*c).value)) {
        refuse(r, 403, kExpired);
        return r;
      }
      // No Secure flag: the window is plain HTTP on the loopback address;
      // no expiry: the session ends with the browser.
      r.set("Set-Cookie", cookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      // A page that moves on to the window, not a redirect: the launch link
      // is opened from a page on disk, and a browser keeps a SameSite=Strict
      // cookie from every request of a navigation begun on another site,
      // redirects included. From this page the move is the window's own.
      r.set("Content-Type", "text/html; charset=utf-8");
      r.set("Cache-Control", "no-store");
      r.status = 200;
      r.body = std::string(kOnToWindow);
      r.session = true;
      return r;
    }
  }

  const auto presented = findCookie(request.cookie, cookie);
  if (!presented || presented->empty() || !sameToken(*presented, token)) {
    refuse(r, 403, kNoSession);
    return r;
  }
  r.session = true;

  if (path.starts_with("/api/")) return api(request, read, path, std::move(r));
  r.set("Cache-Control", "no-store");
  return staticFile(path, query, std::move(r));
}

ReadRequest windowServer::readRequest(const WindowRequest& request) {
  ReadRequest out;
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  // A HAR of every kept body takes a while to write.
  if (request.method == "GET") {
    out.waits = path == "/api/har";
    return out;
  }
  if (request.method != "POST" || !path.starts_with("/api/")) return out;
  out.body = request.bodyTooLong ? util::Result<shareRequest>(util::fail("body too long"))
                                 : decodeShareRequest(request.body);
  out.waits = path == "/api/share" && out.body && actionWaits(out.body->Action);
  return out;
}

WindowResponse windowServer::api(const WindowRequest& request, const ReadRequest& read, const std::string& path,
                                 WindowResponse r) {
  if (request.method == "GET") {
    if (path == "/api/har") return harFile(request, std::move(r));
    if (path != "/api/state") {
      refuse(r, 404, kNotFound);
      return r;
    }
    {
      std::lock_guard lock(mu);
      lastSeen = Clock::now();
    }
    writeJSON(r, 200, state());
    return r;
  }
  if (!jsonPost(request)) {
    refuse(r, 403, "forbidden");
    return r;
  }
  const auto& body = read.body;
  if (!body) {
    writeJSON(r, 400, {{"error", "bad request"}});
    return r;
  }
  util::Result<nlohmann::ordered_json> answer;
  if (path == "/api/lang") {
    const auto saved = saveSettings(dir, [&](Settings& st) { st.lang = body->Lang; });
    answer = saved ? util::Result<nlohmann::ordered_json>(nlohmann::ordered_json{{"ok", true}})
                   : std::unexpected(saved.error());
  } else if (path == "/api/share") {
    answer = share(*body);
  } else if (path == "/api/accept") {
    const auto saved = saveSettings(dir, [](Settings& st) { st.accepted = true; });
    answer = saved ? util::Result<nlohmann::ordered_json>(nlohmann::ordered_json{{"ok", true}})
                   : std::unexpected(saved.error());
  } else {
    refuse(r, 404, kNotFound);
    return r;
  }
  if (!answer) {
    nlohmann::ordered_json err = {{"error", answer.error().message}};
    if (!answer.error().field.empty()) err["field"] = answer.error().field;
    writeJSON(r, 422, err);
    return r;
  }
  writeJSON(r, 200, *answer);
  return r;
}

// A file to save, never a page: it holds visitors' bytes, which must not
// become a document of the window's origin, nor run anything if opened.
WindowResponse windowServer::harFile(const WindowRequest& request, WindowResponse r) {
  r.set("Content-Security-Policy", "sandbox; default-src 'none'");
  r.set("Content-Disposition", "attachment");
  shareRequest asked;
  asked.Action = "har";
  if (const auto url = boost::urls::parse_origin_form(request.target)) {
    const auto params = url->params();
    if (const auto name = params.find("name"); name != params.end()) asked.Name = (*name).value;
  }
  const auto har = share(asked);
  if (!har) {
    writeJSON(r, 422, {{"error", har.error().message}});
    return r;
  }
  r.status = 200;
  r.set("Content-Type", "application/json");
  r.set("Cache-Control", "no-store");
  r.body = util::jsonText(*har, 2) + "\n";  // laid out to be read, as HAR files are
  return r;
}

// Serves as Go's file server does for an embedded tree: index.html stands
// for its folder and its own name redirects there.
WindowResponse windowServer::staticFile(const std::string& rawPath, const std::string& query, WindowResponse r) const {
  const auto redirect = [&](std::string to) {
    if (!query.empty()) to += "?" + query;
    r.status = 301;
    r.set("Location", to);
    r.body.clear();
    return r;
  };
  const std::string path = rawPath.starts_with("/") ? rawPath : "/" + rawPath;
  if (path.ends_with("/index.html")) return redirect("./");
  std::string name = platform::cleanPath(path).substr(1);
  const auto below = files.lower_bound(name + "/");
  const bool isDir = name.empty() || (below != files.end() && below->first.starts_with(name + "/"));
  if (isDir) {
    if (!path.ends_with("/")) {
      const auto slash = name.rfind('/');
      return redirect((slash == std::string::npos ? name : name.substr(slash + 1)) + "/");
    }
    name = name.empty() ? "index.html" : name + "/index.html";
  }
  const auto it = files.find(name);
  if (it == files.end()) {
    refuse(r, 404, kNotFound);
    return r;
  }
  if (!isDir && path.ends_with("/")) {
    const auto slash = name.rfind('/');
    return redirect("../" + (slash == std::string::npos ? name : name.substr(slash + 1)));
  }
  r.status = 200;
  r.set("Content-Type", std::string(it->second.contentType));
  r.body = std::string(it->second.bytes);
  return r;
}

void windowServer::requestQuit() {
  {
    std::lock_guard lock(quitMu);
    if (quit) return;
    quit = true;
  }
  quitChanged.notify_all();
}

bool windowServer::waitQuit(std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(quitMu);
  if (!deadline) {
    quitChanged.wait(lock, [&] { return quit; });
    return true;
  }
  return quitChanged.wait_until(lock, *deadline, [&] { return quit; });
}

void windowServer::watchClosed() {
  const auto started = Clock::now();
  for (;;) {
    if (waitQuit(Clock::now() + timing.every)) return;
    std::optional<Clock::time_point> seen;
    {
      std::lock_guard lock(mu);
      seen = lastSeen;
    }
    const auto now = Clock::now();
    if ((!seen && now - started > timing.neverCame) || (seen && now - *seen > timing.silence)) {
      requestQuit();
      return;
    }
  }
}

}  // namespace app::window
