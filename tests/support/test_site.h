// A small local website for tests, plain or TLS, on 127.0.0.1, and blocking
// clients that talk to it (or to a relay in front of it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct SeenRequest {
  std::string method;
  std::string target;
  unsigned version = 0;                        // 11 for HTTP/1.1
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // of /echo requests only
};

// Routes: /bytes/N streams N bytes; /chunked answers "onetwothree" in three
// chunks; /until-close answers "until close" ended by closing the connection;
// /cut announces 100 bytes, sends 10 and closes; /hop answers "ok" with
// hop-by-hop fields (Keep-Alive, X-Site-Hop named by Connection) beside
// X-Kept; /upload counts the body it
// streams in; /status/N answers status N;
// /empty writes nothing at all; /events streams server-sent events, "first"
// at once and "second" once releaseEvents() is called; /close-after answers then drops the
// connection; /stall never answers; /ws echoes WebSocket messages; a request carrying
// X-Redirect-To is answered 302 with that Location; /redirect answers 302 to
// http://localhost:PORT/after?x=1, the site's own address; anything else is
// 200 "local site".
class TestSite {
 public:
  // With a certificate and key (PEM) the site speaks TLS.
  explicit TestSite(const std::string& certPem = "", const std::string& keyPem = "");
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  uint16_t port() const;
  std::vector<SeenRequest> requests() const;
  // Connections the site has accepted so far.
  int connections() const;
  // /stall requests whose connection the other end has closed.
  int stallsEnded() const;
  // Connections the site has shut down itself or seen end.
  int connectionsEnded() const;
  // Stops listening and closes every connection, as a stopped server would.
  void stop();
  // Lets every /events stream send its second event and end.
  void releaseEvents();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One HTTP/1.1 connection kept alive across requests.
class HttpConnection {
 public:
  explicit HttpConnection(uint16_t port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Throws std::runtime_error when the exchange fails.
  Reply request(const std::string& method, const std::string& target,
                const std::map<std::string, std::string>& headers = {}, const std::string& body = "");
  void sendRaw(const std::string& bytes);
  // True once the peer has closed the connection (waits up to `seconds`).
  bool closedByPeer(int seconds = 10);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

Reply httpRequest(uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers = {}, const std::string& body = "");

// GETs the target and counts the body's bytes without keeping them; the
// bytes must follow the /bytes pattern. Returns the status and the count.
std::pair<int, std::uint64_t> download(uint16_t port, const std::string& target, const std::string& host = "visitor.test");

// POSTs `size` bytes made on the fly (chunked or with a length) and returns
// the reply.
Reply upload(uint16_t port, const std::string& target, std::uint64_t size, bool chunked,
             const std::string& host = "visitor.test");

// Opens a WebSocket at target, sends each message and returns the echoes.
std::vector<std::string> websocketEcho(uint16_t port, const std::string& target,
                                       const std::vector<std::string>& messages,
                                       const std::string& host = "visitor.test");

}  // namespace testing_support
