// Who may come in: the share's allowed addresses and its password, checked
// before a request goes anywhere.
#include <boost/asio/co_spawn.hpp>
#include <openssl/crypto.h>

#include "tunnel/relay/session.h"
#include "util/defer.h"

namespace tunnel {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Password checks waiting or under way at once, in the order they came (the
// threads take them in turn); past them a visitor is told to wait. Each
// visitor has two at most, so filling it takes many addresses at once.
constexpr int kPasswordChecks = 256;
// Requests waiting for another's check of the same credentials.
constexpr int kPasswordWaiters = 1024;

// How long a request waits for another's check of the same credentials.
constexpr std::chrono::milliseconds kWaitStep{20};
constexpr int kWaitSteps = 250;

constexpr std::string_view kChallenge = R"(Basic realm="DO Devovu", charset="UTF-8")";

std::string_view page(int status) {
  switch (status) {
    case 401:
      return "<!doctype html><meta charset=utf-8><title>Password needed</title><p>This link asks for a password. "
             "Ask whoever shared it for the password, then open the link again.</p>\n";
    case 403:
      return "<!doctype html><meta charset=utf-8><title>Not open to you</title><p>This link isn't open to your "
             "address. Ask whoever shared it to let your address in.</p>\n";
    default:
      return "<!doctype html><meta charset=utf-8><title>Too many tries</title><p>Too many wrong passwords. Wait a "
             "minute, then try again.</p>\n";
  }
}

// Parameters, not a lambda's captures: they live in the coroutine's own
// frame, whichever thread runs it.
asio::awaitable<bool> check(PasswordHash hash, std::string password) { co_return passwordMatches(hash, password); }

}  // namespace

// 0 to let the request in, or the status that keeps it out.
Task<int> Session::admit(const RequestParser& reqp, const std::string& visitor, const std::string& group) {
  const std::shared_ptr<const Access> access = shared_->access;
  if (!access) co_return 0;
  if (!access->allow.empty() && !allowed(access->allow, visitor)) co_return 403;
  if (!access->password) co_return 0;

  std::optional<Credentials> given;
  std::string_view value;
  int fields = 0;
  for (const auto& f : reqp.get()) {
    if (f.name() != http::field::authorization) continue;
    ++fields;
    value = f.value();
    given = basicCredentials(value);
  }
  if (fields == 0) co_return 401;
  if (fields == 1 && goodFor_ == access && value.size() == goodAuthorization_.size() &&
      CRYPTO_memcmp(value.data(), goodAuthorization_.data(), value.size()) == 0) {
    co_return 0;
  }
  AccessMemory& memory = shared_->accessMemory;
  const auto now = AccessMemory::Clock::now();
  // Nothing to check: no guess to count.
  if (fields != 1 || !given) co_return memory.paused(group, now) ? 429 : 401;
  // A wrong user name is checked like a wrong password, so that the time
  // taken tells neither apart.
  const bool userMatches = access->user.empty() || given->user == access->user;
  const auto letIn = [&] {
    goodAuthorization_.assign(value);
    goodFor_ = access;
  };
  const std::string tag = memory.tag(*given);
  if (memory.known(tag)) {
    letIn();
    co_return 0;
  }
  // The same credentials are being checked for another request: that
  // answer is this one's too (a page's first requests come together).
  if (memory.pending(tag)) {
    if (shared_->passwordWaiters >= kPasswordWaiters) co_return 429;
    ++shared_->passwordWaiters;
    const util::Defer waited([&] { --shared_->passwordWaiters; });
    Timer wait(co_await asio::this_coro::executor);
    for (int i = 0; i < kWaitSteps && memory.pending(tag) && !shared_->closed; ++i) {
      wait.expires_after(kWaitStep);
      co_await wait.async_wait(tok);
    }
    if (memory.pending(tag)) co_return 429;
    if (memory.known(tag) && shared_->access == access) {
      letIn();
      co_return 0;
    }
    co_return 401;
  }
  if (shared_->passwordChecks >= kPasswordChecks || !memory.mayCheck(group, now)) co_return 429;
  ++shared_->passwordChecks;
  memory.checking(group, tag, now);
  // A new password meanwhile makes a new memory, which this check isn't in.
  const std::uint64_t run = memory.run();
  const util::Defer done([&] {
    --shared_->passwordChecks;
    if (memory.run() == run) memory.doneChecking(group, tag);
  });
  const bool good = co_await asio::co_spawn(passwordThreads(), check(*access->password, given->password),
                                            asio::use_awaitable_t<Executor>{}) &&
                    userMatches;
  // A change of password meanwhile makes this check the old one's.
  if (good && shared_->access == access) {
    memory.remember(tag);
    letIn();
    co_return 0;
  }
  if (!good && memory.run() == run) memory.guessedWrong(group, AccessMemory::Clock::now());
  co_return 401;
}

Task<Outcome> Session::deny(RequestParser& reqp, int status) {
  const auto& req = reqp.get();
  co_return co_await sendOwn(OwnAnswer{.version = req.version(),
                                       .status = status == 401   ? "401 Unauthorized"
                                                 : status == 403 ? "403 Forbidden"
                                                                 : "429 Too Many Requests",
                                       .contentType = "text/html; charset=utf-8",
                                       .nosniff = true,
                                       .body = page(status),
                                       // An unread body would be taken for the next request.
                                       .keepAlive = req.keep_alive() && reqp.is_done(),
                                       .head = req.method() == http::verb::head,
                                       .challenge = status == 401 ? kChallenge : std::string_view()},
                             status);
}

}  // namespace tunnel
