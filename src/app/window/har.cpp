/*
 * Builds an HTTP Archive from captured exchanges, one entry for each, in the order given. entry
 * splits the heads with headJSON, and the small helpers read names, values and versions from that
 * split form; they take its null for a missing head and answer with an empty or default value.
 * Request bodies go as text where they are UTF-8, else as base64; response bodies go as base64 in
 * every case.
 */
#include "app/window/har.h"

#include "app/args.h"
#include "app/window/exchange_json.h"
#include "util/base64.h"
#include "util/quote.h"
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

// Both names are lowercased before comparing, and the first match wins when a field is repeated. A
// missing field and a missing head both give an empty string.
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
  // A request line ends with its version and a status line starts with it. With no space either
  // way gives the whole line: here npos + 1 wraps to 0.
  if (request) return line.substr(line.rfind(' ') + 1);
  return line.substr(0, line.find(' '));
}

// Names and values stay percent-encoded as sent. "/form?a=1&b" gives a with "1" and b with an
// empty value; the empty parts in "a&&b" are skipped, and a second "=" stays in the value.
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

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto r = util::decodeRune(s, i);
    if (!r.valid) return false;
    i += static_cast<std::size_t>(r.width);
  }
  return true;
}

// HAR 1.2 gives postData no encoding, and a JSON text can't carry bytes that
// aren't UTF-8. Such a body goes as base64 under the name the format uses for
// the response's content, which readers of content already decode, and a
// comment says so to those that show the text as it is.
nlohmann::ordered_json postData(const nlohmann::ordered_json& head, const tunnel::CapturedBody& body) {
  nlohmann::ordered_json out = {{"mimeType", fieldOf(head, "Content-Type")}};
  // A view, so the trimming below leaves body.kept whole for the base64 fallback.
  std::string_view text = body.kept;
  if (text.size() < body.total) {
    // The cut of a long body may fall inside a character; what is whole goes.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Steps back over the continuation bytes (10xxxxxx) at the end, three at most, since a UTF-8
    // character has no more than that after its first byte.
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const unsigned char b = byte(--lead);
      // The length the first byte promises. In "caf\xE2\x82" it is 3 with 2 bytes there, so "caf"
      // remains. Bytes that can't start a longer character count as 1: nothing is trimmed, and
      // validUTF8 decides.
      const std::size_t width = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
      if (text.size() - lead < width) text = text.substr(0, lead);
    }
  }
  if (validUTF8(text)) {
    out["text"] = std::string(text);
    return out;
  }
  out["text"] = util::base64(body.kept);
  out["encoding"] = "base64";
  out["comment"] = "The body isn't UTF-8 text: \"text\" holds its bytes in base64.";
  return out;
}

nlohmann::ordered_json entry(const tunnel::CapturedExchange& x, std::string_view publicURL) {
  const auto received = headJSON(x.requestReceived);
  // The head the visitor got comes first; the site's own stands in when there is none.
  const auto answered = headJSON(x.responseToVisitor.empty() ? x.responseFromSite : x.responseToVisitor);
  const std::string statusLine = answered.is_null() ? "" : std::string(answered.at("line"));
  // The reason follows the second space and may hold spaces itself: "HTTP/1.1 404 Not Found" gives
  // "Not Found". A line with fewer than two spaces gives npos, and so an empty statusText.
  const auto reason = statusLine.find(' ', statusLine.find(' ') + 1);
  // A target such as "*" gets a slash put before it. A headersSize of -1 is HAR's way to say the
  // size isn't known, and bodySize counts all that passed, which may be more than postData holds.
  nlohmann::ordered_json request = {{"method", x.method},
                                    {"url", std::string(publicURL) + (x.target.starts_with('/') ? "" : "/") + x.target},
                                    {"httpVersion", versionOf(received, true)},
                                    {"cookies", nlohmann::ordered_json::array()},
                                    {"headers", pairs(received)},
                                    {"queryString", queryString(x.target)},
                                    {"headersSize", -1},
                                    {"bodySize", x.requestBody.total}};
  if (x.requestBody.total > 0) {
    request["postData"] = postData(received, x.requestBody);
  }
  // The whole duration goes under wait, because HAR expects time to equal the sum of the timings.
  // The content's size is the full length too, even when its text holds fewer bytes.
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
