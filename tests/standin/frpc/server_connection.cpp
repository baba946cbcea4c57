#include "frpc/server_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "frpc/timing.h"

namespace standin::frpc {
namespace {

using Clock = std::chrono::steady_clock;

// Go writes errno texts with a small first letter, so "Connection refused" becomes "connection
// refused". The rest of the text is left as strerror gives it.
std::string goErrno(int code) {
  std::string text = std::strerror(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> lookUp(const std::string& name) {
  const char* hosts = std::getenv("STANDIN_FRPC_HOSTS");
  std::stringstream list(hosts != nullptr ? hosts : "");
  std::string entry;
  while (std::getline(list, entry, ',')) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos && lower(entry.substr(0, eq)) == lower(name)) return entry.substr(eq + 1);
  }
  return std::nullopt;
}

// The first failure the verifier met; the client is single-threaded, so one
// slot for the handshake in progress is enough.
struct VerifyFailure {
  // X509_V_OK means that no failure has been recorded, which is how handshake() tells a
  // certificate error from other ones.
  int code = X509_V_OK;
  // The DNS names the server's own certificate is valid for, needed for the host name mismatch
  // text.
  std::vector<std::string> names;
};
// Points at a local of handshake() while SSL_connect runs and is null otherwise, because OpenSSL's
// verify callback has no parameter for passing it in.
VerifyFailure* g_failure = nullptr;

// OpenSSL calls this during chain checking, with ok set to 1 for steps that passed. Returning ok
// unchanged leaves the verdict to OpenSSL; this function just takes notes.
int rememberFailure(int ok, X509_STORE_CTX* store) {
  if (ok == 0 && g_failure != nullptr && g_failure->code == X509_V_OK) {
    g_failure->code = X509_STORE_CTX_get_error(store);
    if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
      auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
      for (int i = 0; sans != nullptr && i < sk_GENERAL_NAME_num(sans); ++i) {
        const GENERAL_NAME* san = sk_GENERAL_NAME_value(sans, i);
        if (san->type == GEN_DNS) {
          const auto* data = ASN1_STRING_get0_data(san->d.dNSName);
          // An ASN.1 string carries its own length, so the name is copied by length and not up to
          // a zero byte.
          g_failure->names.emplace_back(reinterpret_cast<const char*>(data),
                                        static_cast<size_t>(ASN1_STRING_length(san->d.dNSName)));
        }
      }
      GENERAL_NAMES_free(sans);
    }
  }
  return ok;
}

// Turns the stored OpenSSL code into Go's wording. Names "a.test" and "b.test" are joined as
// "a.test, b.test"; a code without a case of its own is reported as an unknown authority.
std::string x509Text(const VerifyFailure& failure, const std::string& serverName) {
  switch (failure.code) {
    case X509_V_ERR_HOSTNAME_MISMATCH: {
      std::string names;
      for (const auto& n : failure.names) names += (names.empty() ? "" : ", ") + n;
      return fmt::format("x509: certificate is valid for {}, not {}", names, serverName);
    }
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return fmt::format("x509: cannot validate certificate for {} because it doesn't contain any IP SANs", serverName);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "x509: certificate has expired or is not yet valid";
    default:
      return "x509: certificate signed by unknown authority";
  }
}

bool isIp(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace

// The fd given to SSL_set_fd isn't closed by SSL_free, so it is closed separately. The null and -1
// checks let this run on a connection that open() gave up halfway.
ServerConnection::~ServerConnection() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::unique_ptr<ServerConnection>, std::string> ServerConnection::open(const FrpcConfig& config,
                                                                                  ConsoleLog& log) {
  std::unique_ptr<ServerConnection> conn(new ServerConnection());
  // frp builds its TLS settings before dialling, so a bad CA file is
  // reported even when the server is down.
  if (config.tlsEnable) {
    conn->ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(conn->ctx_, TLS1_2_VERSION);
    if (!config.trustedCaFile.empty()) {
      std::string failure;
      std::ifstream in(config.trustedCaFile, std::ios::binary);
      if (!in) {
        failure = fmt::format("open {}: {}", config.trustedCaFile, goErrno(errno));
      } else {
        std::stringstream pem;
        pem << in.rdbuf();
        const std::string text = pem.str();
        // The memory BIO reads straight from text without copying it, so text must outlive bio.
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        X509_STORE* store = SSL_CTX_get_cert_store(conn->ctx_);
        int count = 0;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
          // The store takes its own reference, so ours is released right after. The loop ends at
          // the first block that doesn't parse, which includes the normal end of the file.
          X509_STORE_add_cert(store, cert);
          X509_free(cert);
          ++count;
        }
        BIO_free(bio);
        // The failed last read leaves an error in OpenSSL's queue; left there, it would be
        // mistaken for the handshake's own error later.
        ERR_clear_error();
        if (count == 0) {
          failure = fmt::format("failed to parse CA certificate from file \"{}\": no valid PEM certificates found",
                                config.trustedCaFile);
        }
      }
      if (!failure.empty()) {
        log.warn("client/connector.go:203", "fail to build tls configuration, err: " + failure);
        return std::unexpected(failure);
      }
      // Without a CA file this call is skipped, and OpenSSL's client default lets the handshake go
      // on whatever certificate is presented.
      SSL_CTX_set_verify(conn->ctx_, SSL_VERIFY_PEER, rememberFailure);
    }
  }

  const auto dialLimit = timeLimit(Millis(10000));
  std::string ip;
  if (isIp(config.serverAddr)) {
    in_addr v4{};
    // Nothing may leave this machine: any other address behaves as a
    // firewalled one.
    if (inet_pton(AF_INET, config.serverAddr.c_str(), &v4) != 1 || (ntohl(v4.s_addr) >> 24) != 127) {
      std::this_thread::sleep_for(dialLimit);
      return std::unexpected(fmt::format("dial tcp {}:{}: i/o timeout", config.serverAddr, config.serverPort));
    }
    ip = config.serverAddr;
  } else if (auto found = lookUp(config.serverAddr)) {
    ip = *found;
  } else {
    return std::unexpected(fmt::format("dial tcp: lookup {}: no such host", config.serverAddr));
  }
  const std::string where = fmt::format("{}:{}", ip, config.serverPort);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(config.serverPort));
  // The looked-up value comes from the environment and hasn't been parsed yet, so the loopback
  // rule is applied again here.
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1 || (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    return std::unexpected(fmt::format("dial tcp: lookup {}: no such host", config.serverAddr));
  }
  // Non-blocking, so that connect returns at once and poll below can hold the dial to dialLimit.
  conn->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (::connect(conn->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    return std::unexpected(fmt::format("dial tcp {}: connect: {}", where, goErrno(errno)));
  }
  pollfd waiting{conn->fd_, POLLOUT, 0};
  if (::poll(&waiting, 1, static_cast<int>(dialLimit.count())) <= 0) {
    return std::unexpected(fmt::format("dial tcp {}: i/o timeout", where));
  }
  // poll also reports the socket writable when the connect failed, so SO_ERROR is what tells
  // success from, say, a refused connection.
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(conn->fd_, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) return std::unexpected(fmt::format("dial tcp {}: connect: {}", where, goErrno(error)));
  // Back to blocking mode, since the time limits set below take effect on blocking calls.
  fcntl(conn->fd_, F_SETFL, fcntl(conn->fd_, F_GETFL) & ~O_NONBLOCK);

  // A server that accepts and then stays silent shows up as yamux's write
  // time-out, as with the real client.
  const auto writeLimit = timeLimit(Millis(10000));
  // timeval wants whole seconds plus microseconds: 2500 ms becomes 2 s and 500000 µs.
  timeval limit{static_cast<time_t>(writeLimit.count() / 1000), static_cast<suseconds_t>((writeLimit.count() % 1000) * 1000)};
  setsockopt(conn->fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(conn->fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (config.tlsEnable) {
    if (auto done = conn->handshake(config); !done) return std::unexpected(done.error());
  }
  return conn;
}

std::expected<void, std::string> ServerConnection::handshake(const FrpcConfig& config) {
  const std::string serverName = config.tlsServerName.empty() ? config.serverAddr : config.tlsServerName;
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // The server name extension carries host names only, so it is left out for an IP address.
  if (!isIp(serverName)) SSL_set_tlsext_host_name(ssl_, serverName.c_str());
  if (!config.trustedCaFile.empty()) {
    // Chain checking alone would accept any certificate from the given CA, so the expected name or
    // address is set too. The two are matched against different certificate entries.
    if (isIp(serverName)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), serverName.c_str());
    } else {
      SSL_set1_host(ssl_, serverName.c_str());
    }
  }
  VerifyFailure failure;
  g_failure = &failure;
  const int result = SSL_connect(ssl_);
  // Saved at once, because the calls that follow may change errno.
  const int savedErrno = errno;
  g_failure = nullptr;
  if (result == 1) return {};
  // SSL_get_error looks at the error queue itself, so it has to come before the queue is cleared.
  const int kind = SSL_get_error(ssl_, result);
  const unsigned long reason = ERR_peek_error();
  ERR_clear_error();
  // Checked first: a rejected certificate also ends in SSL_ERROR_SSL and would otherwise be worded
  // as a remote error below.
  if (failure.code != X509_V_OK) {
    return std::unexpected("tls: failed to verify certificate: " + x509Text(failure, serverName));
  }
  // The socket's receive time limit surfaces as a read that would block.
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE ||
      (kind == SSL_ERROR_SYSCALL && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK))) {
    return std::unexpected("connection write timeout");
  }
  // This is how OpenSSL reports a peer that answers in something other than TLS, such as plain
  // text.
  if (kind == SSL_ERROR_SSL && ERR_GET_REASON(reason) == SSL_R_WRONG_VERSION_NUMBER) {
    return std::unexpected("tls: first record does not look like a TLS handshake");
  }
  if (kind == SSL_ERROR_SSL && reason != 0) {
    return std::unexpected(fmt::format("remote error: tls: {}", ERR_reason_error_string(reason)));
  }
  return std::unexpected("EOF");
}

std::expected<void, std::string> ServerConnection::send(const nlohmann::json& message) {
  // dump() without an indent escapes line breaks inside strings, so the added "\n" is the only one
  // and can mark the end of the message.
  const std::string line = message.dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // Either call may take just part of the line, hence the loop. MSG_NOSIGNAL covers the plain
    // socket; SSL_write has no such flag and relies on main() ignoring SIGPIPE.
    const int n = ssl_ != nullptr ? SSL_write(ssl_, line.data() + sent, static_cast<int>(line.size() - sent))
                                  : static_cast<int>(::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL));
    if (n <= 0) {
      ERR_clear_error();
      return std::unexpected(errno == EAGAIN ? "connection write timeout" : "session shutdown");
    }
    sent += static_cast<size_t>(n);
  }
  return {};
}

// Returns at least one byte or an error. An expired receive limit gives "i/o timeout"; an orderly
// close and other failures both give "EOF".
std::expected<size_t, std::string> ServerConnection::readSome(char* data, size_t size) {
  const int n = ssl_ != nullptr ? SSL_read(ssl_, data, static_cast<int>(size))
                                : static_cast<int>(::recv(fd_, data, size, 0));
  if (n > 0) return static_cast<size_t>(n);
  const int savedErrno = errno;
  ERR_clear_error();
  if (n < 0 && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK)) return std::unexpected("i/o timeout");
  return std::unexpected("EOF");
}

// Lines already in buffer_ are handed out before the socket is touched, so two messages arriving
// together are returned by two calls. If the time runs out in mid-line, the partial line stays in
// buffer_ for the next call.
std::expected<std::optional<nlohmann::json>, std::string> ServerConnection::receive(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      const std::string line = buffer_.substr(0, end);
      // Removed before parsing, so a malformed line is reported once and not met again.
      buffer_.erase(0, end + 1);
      auto message = nlohmann::json::parse(line, nullptr, false);
      if (message.is_discarded() || !message.is_object()) return std::unexpected("unexpected message from server");
      return message;
    }
    // OpenSSL may hold decrypted bytes that poll can't see. After one 4096-byte read from a
    // 10000-byte record, 5904 bytes are pending while the socket may be silent, so polling then
    // could wait for nothing.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
      if (left <= 0) return std::optional<nlohmann::json>();
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left));
      if (ready == 0) return std::optional<nlohmann::json>();
      // Going round again works out the remaining time from the deadline, so interruptions don't
      // lengthen the wait.
      if (ready < 0 && errno == EINTR) continue;
    }
    char chunk[4096];
    auto n = readSome(chunk, sizeof chunk);
    if (!n) return std::unexpected(n.error());
    buffer_.append(chunk, *n);
  }
}

}  // namespace standin::frpc
