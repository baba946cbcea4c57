// A relay of this process in front of a local site, for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "tunnel/relay/relay.h"

namespace testing_support {

// The share's public URL, changed by the test while requests run.
class PublicURL {
 public:
  void set(std::string url) {
    std::lock_guard lock(mu_);
    url_ = std::move(url);
  }
  std::function<std::string()> reader() {
    return [this] {
      std::lock_guard lock(mu_);
      return url_;
    };
  }

 private:
  std::mutex mu_;
  std::string url_;
};

struct RunningRelay {
  RunningRelay(const std::string& targetText, const std::string& host, PublicURL* pub = nullptr) {
    auto t = tunnel::parseTarget(targetText);
    EXPECT_TRUE(t) << targetText;
    target = *t;
    log = std::make_shared<tunnel::RequestLog>();
    relay = tunnel::newRelay(target, host.empty() ? tunnel::HostHeader(target, "") : host, log,
                     pub ? pub->reader() : [] { return std::string(); });
    auto p = relay->start();
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    port = static_cast<uint16_t>(p.value_or(0));
  }
  // Entries are added once a reply is sent, so a visitor may see the reply
  // first: this waits until `count` entries are there (at most 20 s).
  std::vector<tunnel::Entry> entries(std::size_t count) const {
    std::vector<tunnel::Entry> got;
    eventually(
        [&] {
          got = log->Since(0).first;
          return got.size() >= count;
        },
        std::chrono::seconds(20));
    return got;
  }

  tunnel::Target target;
  std::shared_ptr<tunnel::RequestLog> log;
  std::unique_ptr<tunnel::Relay> relay;
  uint16_t port = 0;
};

}  // namespace testing_support
