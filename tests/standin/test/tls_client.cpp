/*
 * Opens a TCP connection to loopback, runs the TLS handshake over it and sends one request if the
 * server's certificate verifies. The fingerprint is taken before that check, so callers get it for
 * an untrusted server too. A failed TCP connection throws, while a failed handshake returns an
 * exchange with its defaults.
 */
#include "test/tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include <fmt/format.h>

namespace standin::test {

TlsExchange httpsRequest(uint16_t port, const std::string& caFile, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  // The Host header carries the port, while SNI and the certificate check below use the bare name.
  const std::string host = fmt::format("api.localhost:{}", port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("couldn't connect to the panel");
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  // Verification is judged after the handshake, so an untrusted server still
  // shows its certificate.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "api.localhost");
  SSL_set1_host(ssl, "api.localhost");
  TlsExchange exchange;
  if (SSL_connect(ssl) == 1) {
    if (X509* peer = SSL_get1_peer_certificate(ssl)) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      X509_digest(peer, EVP_sha256(), digest, &length);
      for (unsigned int i = 0; i < length; ++i) exchange.peerSha256 += fmt::format("{:02x}", digest[i]);
      X509_free(peer);
    }
    // SSL_VERIFY_NONE lets the handshake finish despite a bad chain or name, but the outcome is
    // still recorded here.
    exchange.trusted = SSL_get_verify_result(ssl) == X509_V_OK;
    if (exchange.trusted) {
      // Connection: close asks the server to end the connection after its answer, which is what
      // ends the read loop below.
      std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nContent-Length: {}\r\n",
                                        method, target, host, body.size());
      for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
      request += "\r\n" + body;
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      std::string raw;
      char chunk[16384];
      int n;
      while ((n = SSL_read(ssl, chunk, sizeof chunk)) > 0) raw.append(chunk, static_cast<size_t>(n));
      exchange.response = parseResponse(raw);
    }
  }
  ERR_clear_error();
  // SSL_set_fd leaves ownership of the descriptor with the caller, so freeing ssl does not close
  // fd.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return exchange;
}

}  // namespace standin::test
