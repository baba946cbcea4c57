// What the window's JSON interface reports and does once a request has
// passed the server's guards.
#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/args.h"
#include "app/settings.h"
#include "app/window/exchange_json.h"
#include "app/window/har.h"
#include "app/window/window_server.h"
#include "company/company.h"
#include "platform/shell_open.h"
#include "tunnel/local/target.h"
#include "tunnel/panel/links.h"
#include "tunnel/relay/exchange_capture.h"
#include "tunnel/relay/replay_request.h"
#include "tunnel/relay/request_log.h"
#include "util/base64.h"
#include "util/strings.h"

namespace app::window {
namespace {

nlohmann::ordered_json stateJSON(const tunnel::State& st) {
  return {{"status", tunnel::statusText(st.Status)}, {"url", st.URL}, {"error", st.Error}, {"since", st.Since}, {"retry", st.Retry}};
}

const tunnel::State kIdle{.Status = tunnel::ShareStatus::Idle};

nlohmann::ordered_json infoJSON(const tunnel::Info& info) {
  nlohmann::ordered_json j = {{"enabled", info.Enabled}, {"domain", info.Domain}, {"limit", info.Limit},
                              {"server_online", info.ServerOnline}};
  if (!info.ServerAddr.empty()) j["server_addr"] = info.ServerAddr;
  if (info.ServerPort != 0) j["server_port"] = info.ServerPort;
  auto links = nlohmann::ordered_json::array();
  for (const auto& l : info.Tunnels) {
    nlohmann::ordered_json link = {{"name", l.Name}, {"url", l.URL}, {"port", l.Port}, {"online", l.Online}};
    if (!l.Created.empty()) link["created_at"] = l.Created;
    links.push_back(std::move(link));
  }
  j["tunnels"] = std::move(links);
  return j;
}

}  // namespace

nlohmann::ordered_json windowServer::state() {
  const Settings settings = loadSettings(dir);
  auto rows = s.list();
  std::sort(rows.begin(), rows.end(), [](const shareView& a, const shareView& b) { return a.ID < b.ID; });
  auto list = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    const auto& st = row.State;
    nlohmann::ordered_json view = {{"id", row.ID},
                                   {"host", row.Host},
                                   {"name", row.Name},
                                   {"server", row.Server},
                                   {"status", tunnel::statusText(st.Status)},
                                   {"url", st.URL},
                                   {"error", st.Error},
                                   {"since", st.Since},
                                   {"retry", st.Retry},
                                   {"requests", row.Requests},
                                   {"password", row.Password},
                                   {"allow", row.Allow},
                                   {"for", row.For}};
    if (row.Ends) {
      view["ends"] = std::chrono::duration_cast<std::chrono::milliseconds>(row.Ends->time_since_epoch()).count();
    }
    // Only while the share downloads the tunnel client; the size only when
    // the server gave one.
    if (st.Download) {
      view["download_bytes"] = st.Download->bytes;
      if (st.Download->total) view["download_total"] = *st.Download->total;
    }
    list.push_back(std::move(view));
  }
  const std::string domain(company::CompanyDomain());
  return {{"version", std::string(appVersion)},
          {"company", std::string(company::CompanyName())},
          {"docs", "https://docs." + domain + "/tunnel/app/"},
          {"domain", domain},
          {"tunnel", company::bareDomain(company::TunnelDomain())},
          {"suggest", suggest},
          {"settings", {{"accepted", settings.accepted}, {"lang", settings.lang}}},
          {"shares", std::move(list)}};
}

namespace {

using Answer = util::Result<nlohmann::ordered_json>;
const nlohmann::ordered_json kOk = {{"ok", true}};

// Who may open the link and for how long, as the dialog asks it; what it
// keeps is taken from `before`.
util::Result<LinkLimits> limitsOf(shareRequest req, const tunnel::Pref& before) {
  LimitsAsked asked;
  // The dialog always says all three, so a damaged preference would
  // otherwise open a link that had a password without a word.
  if (before.Damaged && (req.KeepPassword || req.Password.empty())) {
    return util::fieldError("password",
                            "what share.json holds for this address can't all be read, so whether it had a password is "
                            "unknown: type one, or mend or remove share.json in the data folder");
  }
  if (req.KeepPassword && before.Password.empty()) {
    return util::fieldError("password", "no password was set before for this address: type one, or share without one");
  }
  if (!req.KeepPassword) {
    asked.password.emplace();
    if (!req.Password.empty()) *asked.password = std::move(req.Password);
  }
  auto allow = rangesFromText(req.Allow);
  if (!allow) return util::fieldError("allow", allow.error().message);
  asked.allow = std::move(*allow);
  asked.lifetime.emplace();
  if (const std::string_view lifetime = util::trimSpace(req.For); !lifetime.empty()) {
    auto parsed = parseLifetime(lifetime);
    if (!parsed) return util::fieldError("for", parsed.error().message);
    *asked.lifetime = *parsed;
  }
  auto limits = chooseLimits(std::move(asked), before);
  if (!limits) return util::fieldError("password", limits.error().message);
  return limits;
}

Answer start(windowServer& w, const shareRequest& req) {
  if (!loadSettings(w.dir).accepted) return util::fail("accept the notice first");
  auto target = tunnel::parseTarget(req.Target);
  if (!target) return util::fieldError("target", target.error().message);
  const std::string host(util::trimSpace(req.Host));
  if (auto checked = tunnel::checkHostHeader(host); !checked) return util::fieldError("host", checked.error().message);
  auto limits = TRY(limitsOf(req, w.s.prefs().Find(tunnel::targetText(*target))));
  TRY(w.s.start(*target, host, "", req.Tunnel, std::move(limits), !req.NoRewrite));
  return nlohmann::ordered_json{{"id", tunnel::targetText(*target)}};
}

// Who may open a live share's link, changed without stopping it.
Answer limits(windowServer& w, const shareRequest& req) {
  const auto now = w.s.limits(req.Name);
  if (!now) return util::fail(req.Name + " isn't shared right now");
  tunnel::Pref before;
  rememberLimits(before, *now);
  auto next = TRY(limitsOf(req, before));
  TRY(w.s.setLimits(req.Name, std::move(next)));
  return kOk;
}

Answer stop(windowServer& w, const shareRequest& req) {
  w.s.stop(req.Name);
  return kOk;
}

Answer forget(windowServer& w, const shareRequest& req) {
  w.s.forget(req.Name);
  return kOk;
}

Answer open(windowServer& w, const shareRequest& req) {
  if (auto live = w.s.get(req.Name)) {
    const auto url = live->State().URL;
    // The window cannot do anything about a desktop without a handler.
    if (!url.empty()) std::ignore = platform::ShellOpen(url);
  }
  return kOk;
}

Answer log(windowServer& w, const shareRequest& req) {
  tunnel::State st = kIdle;
  std::vector<tunnel::Entry> entries;
  std::int64_t count = 0;
  if (auto live = w.s.get(req.Name)) {
    st = live->State();
    std::tie(entries, count) = live->Requests->Since(req.Since);
  }
  auto log = nlohmann::ordered_json::array();
  for (const auto& e : entries) log.push_back(e);
  return nlohmann::ordered_json{{"log", std::move(log)}, {"requests", count}, {"state", stateJSON(st)}};
}

Answer tunnels(windowServer& w, const shareRequest&) {
  const auto server = TRY(w.s.pick("larkvee"));
  tunnel::Info info;
  TRY(tunnel::Tunnels(server, info, w.stopping.get_token()));
  return infoJSON(info);
}

// One request of a share's log in full, for the inspector.
Answer exchange(windowServer& w, const shareRequest& req) {
  const auto x = w.s.capture ? w.s.capture->find(req.Name, req.Seq) : std::nullopt;
  if (!x) return util::fail("that request is no longer kept");
  return exchangeJSON(*x);
}

// Sends a kept request to the share's local site again: as the site got
// it, or as edited in the window.
Answer replay(windowServer& w, const shareRequest& req) {
  const auto live = w.s.get(req.Name);
  const auto x = live && w.s.capture ? w.s.capture->find(req.Name, req.Seq) : std::nullopt;
  if (!x) return util::fail("that request is no longer kept");
  if (!req.Method.empty()) {
    std::string head = TRY(tunnel::replayHead(req.Method, req.Path, req.Headers));
    auto body = util::fromBase64(req.Body);
    if (!body) return util::fieldError("body", "not base64");
    TRY(live->Replay(std::move(head), std::move(*body)));
    return kOk;
  }
  if (x->requestSent.empty()) return util::fail("that request never reached the site");
  // Sent cut, it would lose Host, Cookie and whatever followed, and still look sent.
  if (x->requestCut) {
    return util::fail(fmt::format("that request's header wasn't kept whole (only its first {} KiB), so it can't be "
                                  "sent again as it was",
                                  tunnel::CaptureStore::kHeadKept / 1024));
  }
  if (x->requestBody.dropped || x->requestBody.kept.size() < x->requestBody.total) {
    return util::fail("that request's body wasn't kept whole, so it can't be sent again");
  }
  TRY(live->Replay(x->requestSent, x->requestBody.kept));
  return kOk;
}

// Which requests of a share's log are kept, whether each was a replay, and
// whether its head and body were kept whole (so that it can be sent again as
// it was); and the newest request this is true of: those up to it that
// aren't listed aren't kept.
Answer exchanges(windowServer& w, const shareRequest& req) {
  auto list = nlohmann::ordered_json::array();
  tunnel::CaptureStore::Marks marks;
  if (w.s.capture) {
    marks = w.s.capture->marks(req.Name);
  } else if (const auto live = w.s.get(req.Name)) {
    marks.newest = live->Requests->Since(std::numeric_limits<std::int64_t>::max()).second;
  }
  for (const auto& m : marks.kept) list.push_back({{"seq", m.seq}, {"replay", m.replay}, {"whole", m.whole}});
  return nlohmann::ordered_json{{"exchanges", std::move(list)}, {"newest", marks.newest}};
}

// The share's kept exchanges as an HTTP Archive.
Answer har(windowServer& w, const shareRequest& req) {
  const auto live = w.s.get(req.Name);
  if (!live || !w.s.capture) return util::fail("that share isn't running");
  return harJSON(w.s.capture->all(req.Name), live->State().URL);
}

// Each action, and whether it may wait on files, the network or a share:
// those are answered off the threads that read state, logs and captures.
struct Action {
  Answer (*run)(windowServer&, const shareRequest&);
  bool waits;
};
const std::map<std::string_view, Action> kActions = {
    {"start", {start, true}},        {"stop", {stop, true}},          {"forget", {forget, true}},
    {"open", {open, true}},          {"tunnels", {tunnels, true}},    {"replay", {replay, true}},
    {"har", {har, true}},            {"log", {log, false}},           {"exchange", {exchange, false}},
    {"exchanges", {exchanges, false}}, {"limits", {limits, true}},
};

}  // namespace

bool windowServer::actionWaits(std::string_view action) {
  const auto found = kActions.find(action);
  return found != kActions.end() && found->second.waits;
}

util::Result<nlohmann::ordered_json> windowServer::share(const shareRequest& req) {
  const auto action = kActions.find(req.Action);
  if (action == kActions.end()) return util::fail("unknown action");
  return action->second.run(*this, req);
}

}  // namespace app::window
