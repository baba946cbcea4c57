#include "app/window/har.h"

#include "app/args.h"
#include "app/window/exchange_json.h"
#include "util/base64.h"
#include "util/strings.h"
#include "util/time_text.h"

namespace app::window {
namespace {

// HAR's {name, value} pairs, from headJSON's fields.
nlohmann::ordered_json pairs(const nlohmann::ordered_json& head) {
  auto out = nlohmann::ordered_json::array();
  if (head.is_null()) return out;
  for (const auto& f : head.at("fields")) out.push_back({{"name", f.at(0)}, {"value", f.at(1)}});
  return out;
}

std::string fieldOf(const nlohmann::ordered_json& head, std::string_view name) {
  if (head.is_null()) return "";
  const std::string wanted = util::toLower(name);
  for (const auto& f : head.at("fields")) {
    if (util::toLower(f.at(0).get<std::string>()) == wanted) return f.at(1);
  }
  return "";
}

// The version in a request line ("GET / HTTP/1.0") or status line.
std::string versionOf(const nlohmann::ordered_json& head, bool request) {
  if (head.is_null()) return "HTTP/1.1";
  const std::string line = head.at("line");
  if (request) return line.substr(line.rfind(' ') + 1);
  return line.substr(0, line.find(' '));
}

nlohmann::ordered_json queryString(std::string_view target) {
  auto out = nlohmann::ordered_json::array();
  const auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    out.push_back({{"name", std::string(part.substr(0, eq))},
                   {"value", eq == std::string_view::npos ? "" : std::string(part.substr(eq + 1))}});
  }
  return out;
}

nlohmann::ordered_json entry(const tunnel::CapturedExchange& x, std::string_view publicURL) {
  const auto received = headJSON(x.requestReceived);
  const auto answered = headJSON(x.responseToVisitor.empty() ? x.responseFromSite : x.responseToVisitor);
  const std::string statusLine = answered.is_null() ? "" : std::string(answered.at("line"));
  const auto reason = statusLine.find(' ', statusLine.find(' ') + 1);
  nlohmann::ordered_json request = {{"method", x.method},
                                    {"url", std::string(publicURL) + (x.target.starts_with('/') ? "" : "/") + x.target},
                                    {"httpVersion", versionOf(received, true)},
                                    {"cookies", nlohmann::ordered_json::array()},
                                    {"headers", pairs(received)},
                                    {"queryString", queryString(x.target)},
                                    {"headersSize", -1},
                                    {"bodySize", x.requestBody.total}};
  if (x.requestBody.total > 0) {
    request["postData"] = {{"mimeType", fieldOf(received, "Content-Type")}, {"text", x.requestBody.kept}};
  }
  nlohmann::ordered_json out = {
      {"startedDateTime", util::rfc3339(x.started)},
      {"time", x.ms},
      {"request", std::move(request)},
      {"response",
       {{"status", x.status},
        {"statusText", reason == std::string::npos ? "" : statusLine.substr(reason + 1)},
        {"httpVersion", versionOf(answered, false)},
        {"cookies", nlohmann::ordered_json::array()},
        {"headers", pairs(answered)},
        {"content",
         {{"size", x.responseBody.total},
          {"mimeType", fieldOf(answered, "Content-Type")},
          {"text", util::base64(x.responseBody.kept)},
          {"encoding", "base64"}}},
        {"redirectURL", fieldOf(answered, "Location")},
        {"headersSize", -1},
        {"bodySize", x.responseBody.total}}},
      {"cache", nlohmann::ordered_json::object()},
      {"timings", {{"send", 0}, {"wait", x.ms}, {"receive", 0}}}};
  if (x.replay) out["comment"] = "sent again from DO Devovu";
  return out;
}

}  // namespace

nlohmann::ordered_json harJSON(const std::vector<tunnel::CapturedExchange>& exchanges, std::string_view publicURL) {
  auto entries = nlohmann::ordered_json::array();
  for (const auto& x : exchanges) entries.push_back(entry(x, publicURL));
  return {{"log",
           {{"version", "1.2"},
            {"creator", {{"name", "DO Devovu"}, {"version", std::string(appVersion)}}},
            {"entries", std::move(entries)}}}};
}

}  // namespace app::window
