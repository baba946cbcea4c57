// The window's HTTP server on 127.0.0.1: the embedded front end and the
// JSON interface under /api/, open only to the window that spent the
// launch code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shares.h"
#include "app/window/embedded_files.h"
#include "app/window/window_http_types.h"
#include "util/error.h"

namespace app::window {

using Clock = std::chrono::steady_clock;

// The body of every POST; keys match these names without regard to case.
struct shareRequest {
  std::string Action;
  std::string Name;
  std::string Target;
  std::string Host;
  std::string Tunnel;
  std::string Lang;
  std::int64_t Since = 0;
  std::int64_t Seq = 0;  // an exchange's number in its share's request log
  // A replay's edits; none (no Method) sends the request as the site got it.
  std::string Method;
  std::string Path;
  std::vector<std::string> Headers;  // "Name: value"
  std::string Body;                  // base64
  // Who may open the link and for how long: a new password (empty: none),
  // or the one set before kept; allowed addresses apart by spaces or
  // commas (empty: anyone); a time like "8h" (empty: until stopped).
  std::string Password;
  bool KeepPassword = false;
  std::string Allow;
  std::string For;
  // The site's answers pass as it wrote them: its own addresses stay.
  bool NoRewrite = false;
};

// The JSON body of a POST, decoded as Go's decoder would: one value, the
// rest ignored; an empty body gives an empty request.
[[nodiscard]] util::Result<shareRequest> decodeShareRequest(std::string_view body);

// A request read before it is answered: a POST's JSON body, decoded once,
// and whether the answer may wait on files, the network or a share.
struct ReadRequest {
  util::Result<shareRequest> body = shareRequest{};
  bool waits = false;
};

// The pauses of the watcher; tests shorten them.
struct WatchTiming {
  std::chrono::milliseconds every{2'000};
  std::chrono::milliseconds silence{20'000};   // after the last state request
  std::chrono::milliseconds neverCame{120'000};  // when no state request ever came
};

class windowServer {
 public:
  windowServer(shares& s, std::string dir, int port, FileTree files);
  windowServer(const windowServer&) = delete;
  windowServer& operator=(const windowServer&) = delete;

  shares& s;
  const std::string dir;
  const std::string token;
  const std::string cookie;
  const std::string addr;
  const FileTree files;  // rooted at the front end's "web" folder
  const std::string suggest;
  WatchTiming timing;
  std::chrono::milliseconds codeLife{120'000};  // of each launch code; tests shorten it
  // Asked when the server stops: actions waiting on the network end at once.
  std::stop_source stopping;

  [[nodiscard]] std::string launchURL();
  [[nodiscard]] bool spendCode(const std::string& code);
  // How many launch codes may still be spent.
  [[nodiscard]] std::size_t codesLeft();
  [[nodiscard]] static ReadRequest readRequest(const WindowRequest& request);
  [[nodiscard]] WindowResponse ServeHTTP(const WindowRequest& request, const ReadRequest& read);
  [[nodiscard]] WindowResponse ServeHTTP(const WindowRequest& request) { return ServeHTTP(request, readRequest(request)); }
  // Returns when window mode must end, having set quit, or once quit was set.
  void watchClosed();
  void requestQuit();
  // Blocks until quit is set, or until the deadline; true when set.
  bool waitQuit(std::optional<Clock::time_point> deadline = std::nullopt);

  nlohmann::ordered_json state();
  [[nodiscard]] util::Result<nlohmann::ordered_json> share(const shareRequest& request);

 private:
  WindowResponse api(const WindowRequest& request, const ReadRequest& read, const std::string& path,
                     WindowResponse response);
  // Whether the share action of that name may wait (unknown ones don't).
  static bool actionWaits(std::string_view action);
  // GET /api/har?name=ID: the share's kept requests as an HTTP Archive, to
  // be saved.
  WindowResponse harFile(const WindowRequest& request, WindowResponse response);
  WindowResponse staticFile(const std::string& path, const std::string& query, WindowResponse response) const;

  std::mutex mu;  // codes and lastSeen
  std::map<std::string, Clock::time_point> codes;
  std::optional<Clock::time_point> lastSeen;

  std::mutex quitMu;
  std::condition_variable quitChanged;
  bool quit = false;  // set once, through requestQuit
};

// Fails only when files holds no "web" folder of its own.
[[nodiscard]] util::Result<std::shared_ptr<windowServer>> newWindowServer(shares& s, const std::string& dir, int port,
                                                                        const FileTree& files);

struct Serving;

// A window server that is serving: its listener and connections on the I/O
// thread, its answers on threads of its own.
class ServedWindow {
 public:
  ServedWindow(std::shared_ptr<windowServer> server, std::string launchURL, std::shared_ptr<Serving> serving);
  ServedWindow(ServedWindow&&) noexcept;
  ServedWindow& operator=(ServedWindow&&) = delete;
  ~ServedWindow();

  std::shared_ptr<windowServer> server;
  std::string launchURL;

  // Closes the listener and every connection, then waits for the answers
  // under way: past it nothing uses the server or its shares. Safe to call
  // more than once; the destructor calls it.
  void stop();

 private:
  std::shared_ptr<Serving> serving_;
};

// Listens on 127.0.0.1 at a port the system picks and serves there until
// stopped.
[[nodiscard]] util::Result<ServedWindow> serveWindow(shares& s, const std::string& dir,
                                                     const FileTree& files = builtInFiles());

// n secure random bytes as 2n lower-case hexadecimal digits.
std::string randHex(std::size_t n);

// An answer of JSON: value, then a line break; never cached.
void writeJSON(WindowResponse& response, int status, const nlohmann::ordered_json& value);

// Whether a request that changes something may be served: a JSON POST from
// the window's own origin, or from no origin.
bool jsonPost(const WindowRequest& request);

}  // namespace app::window
