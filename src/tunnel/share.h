// One local address made public through one link, for its whole life:
// relay, link preparation, tunnel client, and reconnection with pauses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tunnel/client/download_meter.h"
#include "tunnel/client/process.h"
#include "tunnel/connect.h"
#include "tunnel/local/target.h"
#include "tunnel/relay/access.h"
#include "tunnel/relay/relay.h"
#include "tunnel/relay/request_log.h"
#include "util/error.h"

namespace tunnel {

// What a share is doing; statusText gives the words the window shows.
enum class ShareStatus { None, Starting, Online, Reconnecting, Error, Idle };

// "starting", "online", "reconnecting", "error", "idle"; "" for None
// (before Start).
std::string_view statusText(ShareStatus status);

struct State {
  ShareStatus Status = ShareStatus::None;
  std::string URL;
  std::string Error;
  std::string Since;  // RFC 3339, when it last went online
  std::string Retry;  // RFC 3339, when the next reconnection is due
  // While the share downloads the tunnel client.
  std::optional<DownloadProgress> Download;

  bool operator==(const State&) const = default;
};

// How long a share waits; tests shorten it.
struct ShareTiming {
  std::chrono::milliseconds readiness{40'000};
  // Waits are the pauses times this; the messages name the pauses as they are.
  double scale = 1.0;
  // Pause before attempt k; the last one repeats.
  std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1),  std::chrono::seconds(2),
                                                std::chrono::seconds(4),  std::chrono::seconds(8),
                                                std::chrono::seconds(16), std::chrono::seconds(32),
                                                std::chrono::seconds(60)};
};

// What a share says once its link is back after a loss; the terminal shows
// it beside the loss's warning.
std::string connectedAgainMessage(const std::string& label);

// The pause as the messages write it: "1s" … "32s", "1m0s".
std::string pauseText(std::chrono::milliseconds pause);

class Share : public std::enable_shared_from_this<Share> {
 public:
  Setup setup;
  std::string Label;  // the share's id
  tunnel::Target Target;  // qualified: the member is named like its type
  std::string Host;  // the Host header for the local site
  std::shared_ptr<RequestLog> Requests = std::make_shared<RequestLog>();
  // Told of every exchange of the share's relay after the request log; set
  // before Start.
  std::vector<std::shared_ptr<ExchangeObserver>> observers;
  ShareTiming timing;
  // Who may open the link (a password, allowed addresses); set before
  // Start, then changed through SetAccess.
  Access access;
  // Whether the site's own addresses in its answers become the link's; set
  // before Start.
  bool rewrite = true;

  Share() = default;
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share();

  // Begins the share's life on a task of its own; once per share.
  void Start();
  // Until the share first went online (no error), failed, or was stopped.
  util::Status Wait();
  // Ends the share, waits for its task (relay closed, client killed); idle after.
  void Stop();
  // Kills the share's tunnel client at once, even one still connecting, so
  // that the app may end without waiting for Stop.
  void Kill();
  tunnel::State State() const;
  std::shared_ptr<Process> Client() const;
  // Changes who may open the link: the relay of a running share takes it
  // for new requests at once, a later one starts with it.
  void SetAccess(Access next);
  // Sends a request to the local site again through the share's relay
  // (Relay::replay); fails while the share has no relay.
  [[nodiscard]] util::Status Replay(std::string head, std::string body);

 private:
  void run(std::stop_token stop);
  void set(const std::function<void(tunnel::State&)>& change);
  void settle(std::optional<util::Error> err);
  void fail(const util::Error& err);
  void online(const std::string& url);
  void say(const std::string& level, const std::string& message) const;
  // False when stop came first.
  bool pause(std::stop_token stop, std::chrono::milliseconds d);
  Readiness startClient(std::stop_token stop, const std::string& bin, const std::string& config);

  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  tunnel::State st_;
  std::shared_ptr<Process> proc_;
  std::shared_ptr<Process> connecting_;  // the client until it is ready or given up
  std::shared_ptr<Relay> relay_;          // while the share's task runs one
  // Held while access goes to a relay, so that two changes reach it in the
  // order they were made. Never while waiting for mu_.
  std::mutex accessMu_;
  DownloadMeter meter_;                   // its own lock-free state, outside mu_
  bool killed_ = false;
  std::optional<std::stop_source> cancel_;
  // Joined by Stop: nothing of the share, not even its thread's last
  // clean-up in the TLS library, may outlive a stop and race the app's exit.
  // Not a jthread: its stop source (cancel_) is the share's, renewed by each
  // Start, and a last owner that is this very thread detaches it instead.
  std::thread task_;
  std::mutex taskMu_;
  bool done_ = false;
  bool settled_ = false;
  std::optional<util::Error> firstErr_;
};

}  // namespace tunnel
