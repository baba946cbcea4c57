#include "tunnel/panel/http_exchange.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tunnel/panel/connection_pool.h"
#include "util/defer.h"
#include "util/hex.h"
#include "util/strings.h"

namespace tunnel {
namespace {

struct State {
  const HTTPRequest* req;
  const BodySink* sink;
  HTTPExchange ex;
  bool headersDone = false;
  bool discardBody = false;
  bool sinkStopped = false;
};

int stateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string sha256Hex(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &len) != 1) return "";
  return util::hex(std::span<const unsigned char>(digest, len));
}

int verifyPeer(int preverifyOK, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = static_cast<TLSCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), stateIndex()));
  if (check == nullptr) return 0;
  if (X509* leaf = X509_STORE_CTX_get0_cert(store); leaf != nullptr && check->leafFP.empty()) {
    check->leafFP = sha256Hex(leaf);
  }
  if (check->pin.empty()) return preverifyOK;
  // A pinned server is judged by its leaf alone: no chain, expiry or name checks.
  if (!check->leafFP.empty() && check->pin == check->leafFP) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  check->pinMismatch = !check->leafFP.empty();
  return 0;
}

// The system's roots: OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR as other programs do. Read once for each value of those two
// and shared by every connection: reading the bundle cost each new
// connection some 25 ms of work and a hundred thousand allocations.
X509_STORE* systemRoots() {
  static std::mutex mu;
  static std::string readFor;
  static X509_STORE* roots = nullptr;
  const auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string("-") : "=" + std::string(v);
  };
  const std::string key = env("SSL_CERT_FILE") + "\n" + env("SSL_CERT_DIR");
  std::lock_guard lock(mu);
  if (roots == nullptr || key != readFor) {
    X509_STORE* fresh = X509_STORE_new();
    if (fresh == nullptr) return nullptr;
    X509_STORE_set_default_paths(fresh);
    // As libcurl sets up its own store: a certificate of the bundle is an
    // anchor even when it isn't self-signed.
    X509_STORE_set_flags(fresh, X509_V_FLAG_PARTIAL_CHAIN);
    if (roots != nullptr) X509_STORE_free(roots);
    roots = fresh;
    readFor = key;
  }
  X509_STORE_up_ref(roots);
  return roots;
}

}  // namespace

void readSystemRoots() {
  if (X509_STORE* roots = systemRoots()) X509_STORE_free(roots);
}

namespace {

CURLcode setUpTLS(CURL*, void* sslctx, void* userptr) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  if (X509_STORE* roots = systemRoots()) SSL_CTX_set_cert_store(ctx, roots);  // takes the reference
  SSL_CTX_set_ex_data(ctx, stateIndex(), userptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyPeer);
  return CURLE_OK;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* userptr) {
  auto* st = static_cast<State*>(userptr);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    st->ex.statusLine = space == std::string_view::npos ? "" : std::string(util::trimSpace(line.substr(space + 1)));
    st->ex.status = std::atoi(st->ex.statusLine.c_str());
    st->ex.location.clear();
    st->headersDone = false;
  } else if (line.empty()) {
    st->headersDone = true;
    const int s = st->ex.status;
    st->discardBody = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !st->ex.location.empty();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    if (util::toLower(line.substr(0, colon)) == "location") {
      st->ex.location = std::string(util::trimSpace(line.substr(colon + 1)));
    }
  }
  return size * n;
}

// libcurl asks often, also while nothing arrives, so a stop is seen at once.
int onProgress(void* userptr, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  const auto* st = static_cast<State*>(userptr);
  // Only the body that the caller gets counts, not a redirect's or a refusal's.
  if (st->req->progress && st->headersDone && st->ex.status == 200 && !st->discardBody) {
    st->req->progress(static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)),
                      total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
  }
  return st->req->stop.stop_requested() ? 1 : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* userptr) {
  auto* st = static_cast<State*>(userptr);
  if (st->discardBody || !*st->sink) return size * n;
  if (!(*st->sink)(st->ex.status, std::string_view(data, size * n))) {
    st->sinkStopped = true;
    return 0;  // makes libcurl stop the transfer
  }
  return size * n;
}

// Sockets closed on exec: a tunnel client started meanwhile by another share
// must not inherit a connection to the panel.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// "https://api.example:443": what a kept connection may be used for again.
std::string originOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // libcurl refuses such an address below, in its own words.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  const auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(parsed.get(), which, &text, flags) == CURLUE_OK) out = util::toLower(text);
    curl_free(text);
    return out;
  };
  return part(CURLUPART_SCHEME, 0) + "://" + part(CURLUPART_HOST, 0) + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HTTPExchange performHTTP(const HTTPRequest& req, std::chrono::steady_clock::time_point deadline,
                         const BodySink& sink) {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  State st{&req, &sink, {}, false, false, false};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    st.ex.failure = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    return st.ex;
  }

  std::optional<ConnectionPool> own;  // a call outside any pool closes its connection when it ends
  ConnectionPool& pool = req.pool != nullptr ? *req.pool : own.emplace();
  const auto lease = pool.take(originOf(req.url), req.pin);
  CURL* c = lease.curl();
  if (c == nullptr) {
    st.ex.failure = "couldn't start an HTTP client";
    return st.ex;
  }
  TLSCheck& check = lease.check();
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char errorText[CURL_ERROR_SIZE] = {};
  // The handle goes back without pointers into this call; its connections,
  // TLS sessions and name lookups stay.
  const util::Defer forget([c] { curl_easy_reset(c); });
  const auto addHeader = [&](const std::string& h) { headers.reset(curl_slist_append(headers.release(), h.c_str())); };
  for (const auto& h : req.headers) addHeader(h);
  // libcurl's own defaults would add headers the server does not expect.
  addHeader("Accept:");
  addHeader("Content-Type:");
  addHeader("Expect:");

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, req.pin.empty() ? 2L : 0L);
  // The system's roots are OpenSSL's default paths (systemRoots); libcurl's
  // own bundle would be the same roots, read again for every connection.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, setUpTLS);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &check);
  curl_easy_setopt(c, CURLOPT_SHARE, lease.shared());
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
  if (req.stop.stop_possible() || req.progress) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &st);
  }
  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && st.sinkStopped)) return st.ex;
  if (req.stop.stop_requested()) {
    st.ex.failure = "stopped";
    return st.ex;
  }

  const std::string cause = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
  if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR) {
    if (!check.pin.empty()) {
      if (check.pinMismatch) {
        st.ex.failure = "the server's certificate changed since you trusted it";
        return st.ex;
      }
      if (check.leafFP.empty() && rc == CURLE_PEER_FAILED_VERIFICATION) {
        st.ex.failure = "no certificate";
        return st.ex;
      }
    } else if (!check.leafFP.empty() && rc == CURLE_PEER_FAILED_VERIFICATION) {
      st.ex.untrustedFP = check.leafFP;
      return st.ex;
    }
  }
  if (st.headersDone && st.ex.status != 0) {
    st.ex.bodyFailure = cause;
  } else {
    st.ex.failure = cause;
  }
  return st.ex;
}

}  // namespace tunnel
