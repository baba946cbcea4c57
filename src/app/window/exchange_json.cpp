/*
 * Turns a captured exchange into JSON whose members keep the order they are written in.
 * exchangeJSON builds the whole, using headJSON for the four heads and bodyJSON for the two
 * bodies. Bodies go as base64 because a JSON string can't hold arbitrary bytes.
 */
#include "app/window/exchange_json.h"

#include "util/base64.h"
#include "util/time_text.h"

namespace app::window {

nlohmann::ordered_json headJSON(std::string_view head) {
  if (head.empty()) return nullptr;
  // Without a line end this is npos, and substr then takes the whole head as the first line.
  const auto lineEnd = head.find("\r\n");
  nlohmann::ordered_json out = {{"line", std::string(head.substr(0, lineEnd))}};
  auto fields = nlohmann::ordered_json::array();
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) break;  // the blank line that ends the header
    const auto colon = line.find(':');
    // A line without a colon becomes a name with an empty value rather than being lost.
    std::string_view name = line.substr(0, colon), value;
    if (colon != std::string_view::npos) {
      value = line.substr(colon + 1);
      // For an empty or all-blank value the search gives npos; min brings it down to the size,
      // since removing more than that is undefined.
      value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    }
    // Pairs in an array, not members of an object, so repeated fields such as Set-Cookie all
    // survive in order.
    fields.push_back({std::string(name), std::string(value)});
  }
  out["fields"] = std::move(fields);
  return out;
}

nlohmann::ordered_json bodyJSON(const tunnel::CapturedBody& body) {
  return {{"base64", util::base64(body.kept)},
          {"kept", body.kept.size()},
          {"total", body.total},
          {"dropped", body.dropped}};
}

nlohmann::ordered_json exchangeJSON(const tunnel::CapturedExchange& x) {
  return {{"seq", x.seq},
          {"time", util::timeOfDay(x.started)},
          {"started", util::rfc3339(x.started)},
          {"method", x.method},
          {"target", x.target},
          // Their whole lengths: the texts above are their beginnings when longer.
          {"methodBytes", x.methodBytes},
          {"targetBytes", x.targetBytes},
          {"visitor", x.visitor},
          {"status", x.status},
          {"ms", x.ms},
          {"replay", x.replay},
          {"request",
           {{"received", headJSON(x.requestReceived)},
            {"sent", headJSON(x.requestSent)},
            {"cut", x.requestCut},
            {"body", bodyJSON(x.requestBody)}}},
          {"response",
           {{"fromSite", headJSON(x.responseFromSite)},
            {"toVisitor", headJSON(x.responseToVisitor)},
            {"body", bodyJSON(x.responseBody)}}}};
}

}  // namespace app::window
