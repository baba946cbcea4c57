/*
 * Plays the tunnel service for clients that speak one JSON message per line, over TLS or plain
 * TCP. Each accepted connection gets an id and a coroutine that applies the service switch,
 * detects TLS, checks the login and then reads proxy requests, while a second coroutine writes the
 * replies. The controls map, keyed by that id, is shared by the reader, the writer, drop and the
 * callback for local failures. State is held by shared pointer, so coroutines still running can
 * outlive the TunnelService object.
 */
#include "world/tunnel_service.h"

#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wire/timeline.h"
#include "world/tunnel_rules.h"

namespace standin::world {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
// Errors come back as the first tuple element instead of being thrown, so a lost connection is an
// ordinary branch in the coroutines.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

std::string newRunId() {
  unsigned char bytes[8];
  RAND_bytes(bytes, sizeof bytes);
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

struct TunnelService::State : std::enable_shared_from_this<TunnelService::State> {
  struct Control {
    // Points at whichever object owns the socket at the time; serve updates it each time the
    // socket is moved, since drop closes the connection through it.
    tcp::socket* socket = nullptr;
    std::string link;
    // Messages to the client go through one writer per connection, so the
    // public port can speak to a client while its reader waits.
    std::deque<std::string> outbox;
    // Stays null until the login is accepted, and say discards messages while it is.
    std::shared_ptr<asio::steady_timer> wake;
  };

  State(asio::io_context& ioContext, WorldState& worldState, asio::ssl::context& tlsContext)
      : io(ioContext), world(worldState), tls(tlsContext), acceptor(ioContext) {}

  asio::io_context& io;
  WorldState& world;
  asio::ssl::context& tls;
  tcp::acceptor acceptor;
  uint16_t port = 0;
  uint64_t nextId = 1;
  std::map<uint64_t, Control> controls;

  // Needs a State already owned by a shared pointer, because of shared_from_this, so the
  // constructor of State can't call it. The first call binds port 0 and stores the port it got;
  // later calls bind that same port, so clients can reconnect to the address they know.
  void listen() {
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    asio::co_spawn(io, acceptLoop(shared_from_this()), asio::detached);
  }

  static asio::awaitable<void> acceptLoop(std::shared_ptr<State> self) {
    while (self->acceptor.is_open()) {
      auto [error, socket] = co_await self->acceptor.async_accept(kUse);
      // Closing the acceptor aborts the pending accept, which ends the loop.
      if (error == asio::error::operation_aborted) co_return;
      if (error) continue;
      asio::co_spawn(self->io, serve(self, std::move(socket)), asio::detached);
    }
  }

  void forget(uint64_t id) {
    // The writer holds its own reference to the timer. Cancelling wakes it, and it ends once it
    // finds its entry gone; without this it would sleep on and keep the stream alive.
    if (auto it = controls.find(id); it != controls.end() && it->second.wake) it->second.wake->cancel();
    controls.erase(id);
    world.routes.removeControl(id);
  }

  void say(uint64_t id, const json& message) {
    auto it = controls.find(id);
    if (it == controls.end() || !it->second.wake) return;
    it->second.outbox.push_back(message.dump() + "\n");
    // Cancelling the timer is the signal that there is something to write. If the writer is busy
    // sending, nothing is waiting on the timer, but it looks at the outbox again after that write.
    it->second.wake->cancel();
  }

  template <typename Stream>
  static asio::awaitable<void> writeLoop(std::shared_ptr<State> self, std::shared_ptr<Stream> stream, uint64_t id,
                                         std::shared_ptr<asio::steady_timer> wake) {
    while (true) {
      // Looked up anew on each round, because forget may have erased the entry while the coroutine
      // was suspended.
      auto it = self->controls.find(id);
      if (it == self->controls.end()) co_return;
      if (it->second.outbox.empty()) {
        // A wait with no end, which only a cancel from say or forget cuts short.
        wake->expires_at(asio::steady_timer::time_point::max());
        co_await wake->async_wait(kUse);
        continue;
      }
      // Moved out of the queue so that the bytes stay valid during the write even if the entry is
      // erased.
      const std::string line = std::move(it->second.outbox.front());
      it->second.outbox.pop_front();
      auto [error, n] = co_await asio::async_write(*stream, asio::buffer(line), kUse);
      if (error) co_return;
    }
  }

  static asio::awaitable<void> serve(std::shared_ptr<State> self, tcp::socket socket) {
    const uint64_t id = self->nextId++;
    // Registered before any handshake, so drop can also close a connection that hasn't logged in.
    self->controls[id].socket = &socket;
    // Held: the client waits for its handshake until the switch moves on.
    asio::steady_timer pause(socket.get_executor());
    while (self->world.faults.service == "hold") {
      pause.expires_after(std::chrono::milliseconds(20));
      co_await pause.async_wait(kUse);
    }
    if (self->world.faults.service == "silent") {
      // Accepts, then never answers: the client's handshake times out.
      char sink[1024];
      while (true) {
        auto [error, n] = co_await socket.async_read_some(asio::buffer(sink), kUse);
        if (error) break;
      }
      self->forget(id);
      co_return;
    }
    // frps takes TLS and plain clients on the same port, telling them apart
    // by the first byte (a TLS handshake record starts with 0x16).
    auto [waitError] = co_await socket.async_wait(tcp::socket::wait_read, kUse);
    unsigned char first = 0;
    boost::system::error_code peekError;
    // Peeking leaves the byte in the socket, so the TLS handshake or the first message still
    // starts with it.
    if (!waitError) socket.receive(asio::buffer(&first, 1), tcp::socket::message_peek, peekError);
    if (waitError || peekError) {
      self->forget(id);
      co_return;
    }
    if (first == 0x16) {
      auto secure = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), self->tls);
      self->controls[id].socket = &secure->next_layer();
      auto [handshakeError] = co_await secure->async_handshake(asio::ssl::stream_base::server, kUse);
      if (!handshakeError) co_await serveClient(self, secure, id);
    } else {
      auto plain = std::make_shared<tcp::socket>(std::move(socket));
      self->controls[id].socket = plain.get();
      co_await serveClient(self, plain, id);
    }
    self->forget(id);
  }

  template <typename Stream>
  static asio::awaitable<std::optional<json>> readMessage(Stream& stream, std::string& buffer) {
    // One read may bring in more than one line. Only the first n bytes, up to and including the
    // newline, are parsed and removed; the rest waits in buffer for the next call. A line that
    // doesn't fit in 1 MiB counts as an error and ends the connection.
    auto [error, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer, 1 << 20), '\n', kUse);
    if (error) co_return std::nullopt;
    json message = json::parse(buffer.substr(0, n), nullptr, false);
    buffer.erase(0, n);
    if (message.is_discarded() || !message.is_object() || !message.contains("type") || !message["type"].is_string()) {
      co_return std::nullopt;
    }
    co_return message;
  }

  template <typename Stream>
  static asio::awaitable<bool> writeMessage(Stream& stream, const json& message) {
    const std::string line = message.dump() + "\n";
    auto [error, n] = co_await asio::async_write(stream, asio::buffer(line), kUse);
    co_return !error;
  }

  // Answers are built outside the coroutines: GCC 12 miscompiles brace
  // initialiser lists inside them.
  // A message of unexpected types is refused like a bad login; nothing a
  // client sends may take the world down.
  json answerLogin(const json& login, uint64_t id) try {
    const LoginVerdict verdict = checkLogin(login, world);
    const std::string& error = verdict.error;
    controls[id].link = verdict.link;
    // A client that sends the run id from an earlier login keeps it; an empty one gets 16 new hex
    // digits. A refused login is told none.
    std::string runId = login.value("run_id", "");
    if (runId.empty()) runId = newRunId();
    if (error.empty()) wire::timelineNote("service login " + verdict.link);
    return json{{"type", "login_resp"}, {"run_id", error.empty() ? runId : ""}, {"error", error}};
  } catch (const json::exception& e) {
    return json{{"type", "login_resp"}, {"run_id", ""}, {"error", e.what()}};
  }

  json answerProxy(const json& request, uint64_t id) try {
    // Uses the link stored by answerLogin, not one the client names, so a connection can open only
    // the proxy its key allows.
    const std::string refusal = registerProxy(request, controls[id].link, id, world);
    const std::string host = request.value("subdomain", "") + "." + world.settings.tunnelDomain;
    if (refusal.empty()) wire::timelineNote("service proxy " + host);
    return json{{"type", "new_proxy_resp"},
                {"proxy_name", request.value("proxy_name", "")},
                {"remote_addr", refusal.empty() ? fmt::format("{}:{}", host, world.settings.publicPort) : ""},
                {"error", refusal}};
  } catch (const json::exception& e) {
    return json{{"type", "new_proxy_resp"}, {"proxy_name", ""}, {"remote_addr", ""}, {"error", e.what()}};
  }

  template <typename Stream>
  static asio::awaitable<void> serveClient(std::shared_ptr<State> self, std::shared_ptr<Stream> stream, uint64_t id) {
    std::string buffer;
    auto login = co_await readMessage(*stream, buffer);
    if (!login || login->value("type", "") != "login") co_return;
    // Written before the writer starts, so a refusal is sent before closing.
    const json answer = self->answerLogin(*login, id);
    const bool sent = co_await writeMessage(*stream, answer);
    // Returning leads back to serve, which forgets the connection and lets go of its stream.
    if (!sent || !answer["error"].get<std::string>().empty()) co_return;
    // From here on only the writer may write to the stream, as two overlapping writes could mix
    // their bytes. Replies to proxy requests therefore go through say.
    auto wake = std::make_shared<asio::steady_timer>(self->io);
    self->controls[id].wake = wake;
    asio::co_spawn(self->io, writeLoop(self, stream, id, wake), asio::detached);
    while (auto message = co_await readMessage(*stream, buffer)) {
      // Other message types are skipped, but a line that isn't a valid message ends the loop and
      // with it the connection.
      if (message->value("type", "") == "new_proxy") self->say(id, self->answerProxy(*message, id));
    }
  }
};

TunnelService::TunnelService(asio::io_context& io, WorldState& world, asio::ssl::context& tls)
    : state_(std::make_shared<State>(io, world, tls)) {
  state_->listen();
  // The weak pointer keeps the callback, which lives in the world, from holding State alive; once
  // State is gone the call does nothing.
  world.localServiceFailed = [state = std::weak_ptr<State>(state_)](uint64_t control, const std::string& proxyName,
                                                                     const std::string& error) {
    if (auto self = state.lock()) {
      self->say(control, json{{"type", "local_error"}, {"proxy_name", proxyName}, {"error", error}});
    }
  };
}

TunnelService::~TunnelService() {
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
}

uint16_t TunnelService::port() const { return state_->port; }

// Must be called after the service switch changes, as only the listening port is handled here.
// Connections already open stay up, and serve reads the "hold" and "silent" values itself.
void TunnelService::applyFaults() {
  const bool refuse = state_->world.faults.service == "refuse";
  boost::system::error_code ignored;
  if (refuse && state_->acceptor.is_open()) state_->acceptor.close(ignored);
  if (!refuse && !state_->acceptor.is_open()) state_->listen();
}

int TunnelService::drop(const std::string& linkName) {
  int closed = 0;
  std::vector<uint64_t> gone;
  for (auto& [id, control] : state_->controls) {
    // An empty name closes every connection, including those not logged in, whose link is still
    // empty.
    if (!linkName.empty() && control.link != linkName) continue;
    boost::system::error_code ignored;
    // The entries stay in the map, so the loop is not disturbed; each connection's own coroutine
    // sees its socket fail and calls forget.
    control.socket->shutdown(tcp::socket::shutdown_both, ignored);
    control.socket->close(ignored);
    gone.push_back(id);
    ++closed;
  }
  // The routes go now, not when the connection's task next runs.
  for (uint64_t id : gone) state_->world.routes.removeControl(id);
  return closed;
}

}  // namespace standin::world
