#include "platform/io_context.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <openssl/crypto.h>

namespace platform {
namespace {

// One thread: on two cores shared with frpc and the browser, a second I/O
// thread measured no faster for the relay, and with one thread the relay's
// connections need no strands (shared.h relies on this).
constexpr int kThreads = 1;

struct Pool {
  boost::asio::io_context io{kThreads};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::jthread> threads;

  Pool() {
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([this] {
        // splice(2) into a socket the peer closed raises SIGPIPE, and no
        // flag stops it as MSG_NOSIGNAL does for send: blocked here, it
        // stays with this thread and the call fails with EPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        io.run();
        // What OpenSSL keeps for this thread (the relay's keyed hashes, TLS
        // to sites) goes with it, while OpenSSL still runs (stopIoContext).
        OPENSSL_thread_stop();
      });
    }
  }
  ~Pool() { stop(); }
  void stop() {
    io.stop();
    threads.clear();
  }
};

std::atomic<Pool*> made{nullptr};

}  // namespace

boost::asio::io_context& ioContext() {
  static Pool pool;
  [[maybe_unused]] static const bool known = (made.store(&pool), true);
  return pool.io;
}

void stopIoContext() {
  if (Pool* pool = made.load()) pool->stop();
}

}  // namespace platform
