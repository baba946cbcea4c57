#include "tunnel/client/client_log.h"

#include <re2/re2.h>

namespace tunnel {
namespace {

const re2::RE2& readyPattern() {
  static const re2::RE2 p("start proxy success");
  return p;
}
const re2::RE2& errorPattern() {
  static const re2::RE2 p(R"((?i)(login to the server failed: .*|start error: .*|\[E\] .*))");
  return p;
}
const re2::RE2& prefixPattern() {
  static const re2::RE2 p(R"(^\S+ \S+ \[[A-Z]\] \[[^\]]*\] (\[[^\]]*\] )?)");
  return p;
}

}  // namespace

ClientLog::News ClientLog::take(const std::string& line) {
  News news;
  if (re2::RE2::PartialMatch(line, readyPattern())) {
    news.up = true;
    news.reconnected = ready_;
    ready_ = true;
    lost_ = false;
    return news;
  }
  // frpc reports a lost server connection only by retrying it, at any level.
  const bool retrying = line.contains("try to connect to server") || line.contains("connect to server error");
  news.error = re2::RE2::PartialMatch(line, errorPattern());
  // frpc retries every few seconds while offline: one warning per loss.
  const bool losing =
      (news.error && (line.contains("reconnect") || line.contains("connect to server error"))) || retrying;
  if (ready_ && !lost_ && losing) news.lost = lost_ = true;
  if (news.error) {
    re2::StringPiece rest(line);
    last_ = re2::RE2::Consume(&rest, prefixPattern()) ? std::string(rest) : line;
    // A refused proxy never comes up: frpc repeats the refusal instead of exiting.
    if (!ready_ && line.contains("start error:")) startError_ = true;
  }
  return news;
}

}  // namespace tunnel
