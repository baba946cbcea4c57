// One visitor connection: read a request, refuse it or forward it to the
// local site, stream both bodies through one fixed chunk, tell the
// observers, repeat while both sides keep the connection alive. Included
// only by the relay's own sources.
//
// session.cpp holds the loop and the relay's own answers, gate.cpp who may
// come in, forward.cpp one request's way to the site and its answer's way
// back, rewrite_answer.cpp the answers in which the site's addresses become
// the link's; what they decide comes from decisions.h, the copying from pump.h,
// and the site's answers are read by answer_parser.h.
#pragma once

#include <array>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "tunnel/relay/exchange_observer.h"
#include "tunnel/relay/headers.h"
#include "tunnel/relay/pump.h"
#include "tunnel/relay/shared.h"
#include "tunnel/relay/upstream.h"
#include "tunnel/rewrite/text_types.h"

namespace tunnel {

struct OwnAnswer;

// How one exchange ended for the visitor's connection.
struct Outcome {
  int status = 0;  // 0 while nothing was written to the visitor
  bool keepAlive = false;
  bool drain = false;  // the visitor may still be sending: read it off before closing
};

// How the wait for the site's answer header ended.
enum class Answer { Header, SiteFailed, VisitorFailed };

class Session {
 public:
  // `peer`: the address the connection came from, as text.
  Session(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle, std::string peer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Task<void> run();

 private:
  // session.cpp
  void closeAll();
  void rest();
  void startExchange(const std::string& method, const std::string& target);
  void endExchange(const Outcome& out, std::chrono::milliseconds took);
  template <class Report>
  void tell(Report report) {
    for (const auto& o : observers_->all) report(*o);
  }
  bool wantsHeads() const { return observers_->wants.heads; }
  // Writes all of `bufs` with its waits watched for stalls: no write of the
  // connection may wait forever on a peer that takes no bytes.
  template <class Stream, class Buffers>
  Task<boost::beast::error_code> watchedWrite(Stream& s, const Buffers& bufs) {
    return writeAll(s, bufs, nullptr, &handle_->progress);
  }
  void tellRequestHead(const RequestParser& reqp, std::string_view sent);
  Task<Outcome> sendOwn(const OwnAnswer& a, int status);
  bool visitorHungUp();
  Task<void> linger();
  Task<Outcome> reject(int status, bool head);
  Task<Outcome> refuse(RequestParser& reqp);
  Task<Outcome> notReachable(unsigned version, bool keepAlive, bool head);

  // gate.cpp
  Task<int> admit(const RequestParser& reqp, const std::string& visitor, const std::string& group);
  Task<Outcome> deny(RequestParser& reqp, int status);

  // forward.cpp
  Task<Outcome> forward(RequestParser& reqp, const KeyFields& asked);
  Task<Outcome> answer(ResponseParser& resp, unsigned version, bool head, bool visitorKeepAlive, bool early);
  void watchForHangUp();
  bool stillWanted() const;
  void dropUpstream();
  Task<PumpResult> sendRequest(RequestParser& reqp, bool chunked);
  Task<Answer> readResponseHeader(std::optional<ResponseParser>& resp, bool head, unsigned version, bool& answered);
  Task<Outcome> switchProtocols(ResponseParser& resp, std::string_view upgrade, bool head);
  template <class Up>
  Task<void> spliceBoth(Up& up);
  Carrier carrier() { return Carrier{chunk_, shared_->pipes, &handle_->progress}; }
  // Tells the observers of an answer's head as the site sent it and as
  // the visitor gets it (head_).
  void tellResponseHead(const SiteAnswer& res);

  // rewrite_answer.cpp
  // What changes of the site's answer when its addresses are rewritten.
  struct AnswerRewrite {
    std::vector<FieldChange> fields;
    bool body = false;  // it passes through the rewriter
    Coding coding = Coding::Identity;
  };
  AnswerRewrite planRewrite(const SiteAnswer& res, bool bodyless) const;
  Task<PumpResult> passRewritten(ResponseParser& p, ResponseChanges& changes, Coding coding);
  Task<boost::beast::error_code> sendRewritten(const SiteAnswer& res, ResponseChanges& changes, std::string& text,
                                               bool& headSent, bool last, bool& sentAny);

  std::shared_ptr<RelayShared> shared_;
  Socket client_;
  std::shared_ptr<ConnHandle> handle_;
  // The request's fields.
  std::array<std::byte, 16 * 1024> reqArenaBytes_;
  std::pmr::monotonic_buffer_resource reqArena_{reqArenaBytes_.data(), reqArenaBytes_.size()};
  // The site's answer under way, or the last one, whose room the next
  // takes over.
  std::optional<ResponseParser> answer_;
  boost::beast::flat_buffer buf_;
  Chunk chunk_;
  std::string head_;  // the header being written, reused while small
  std::string peer_;
  UpstreamPtr upstream_;

  // The exchange under way, as its observers see it.
  std::shared_ptr<const ExchangeObservers> observers_;
  Exchange exchange_;
  std::string visitor_;
  std::string seen_;  // a header as received, for observers that want heads
  // The Authorization value last let in on this connection, and the access
  // it was good for: a browser sends the same one with every request.
  std::string goodAuthorization_;
  std::shared_ptr<const Access> goodFor_;
  BodyTap requestTap_, responseTap_;
  // The site's addresses and the link's, for the exchange under way; null
  // when its answer passes as it is.
  std::shared_ptr<const SiteAddresses> rewrite_;
};

}  // namespace tunnel
