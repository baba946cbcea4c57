#include "tunnel/relay/request_log.h"

#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/json_text.h"

namespace tunnel {
namespace {

// Numbered as a relay numbers them: on from the log's newest.
void addRequests(RequestLog& log, int n) {
  const std::int64_t newest = log.Since(0).second;
  for (int i = 1; i <= n; ++i) log.add(Entry{newest + i, "14:05:09", "GET", "/" + std::to_string(i), 200, 3});
}

std::vector<std::int64_t> seqs(const std::vector<Entry>& entries) {
  std::vector<std::int64_t> out;
  for (const Entry& e : entries) out.push_back(e.Seq);
  return out;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (auto i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST(RequestLog, FreshLogIsEmptyAndEncodesAsAnArray) {
  RequestLog log;
  const auto [entries, seq] = log.Since(0);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(seq, 0);
  EXPECT_EQ(util::jsonText(nlohmann::ordered_json(entries)), "[]");
}

TEST(RequestLog, SinceReturnsEntriesAfterTheCursor) {
  const struct {
    int added;
    std::int64_t after;
    std::vector<std::int64_t> want;
  } cases[] = {
      {3, 0, {1, 2, 3}},
      {3, 2, {3}},
      {3, 3, {}},
      {3, 99, {}},  // a cursor from an earlier log of the same address
      {250, 0, range(51, 250)},
      {250, 10, range(51, 250)},
      {250, 249, {250}},
  };
  for (const auto& c : cases) {
    RequestLog log;
    addRequests(log, c.added);
    const auto [entries, seq] = log.Since(c.after);
    EXPECT_EQ(seqs(entries), c.want) << c.added << " after " << c.after;
    EXPECT_EQ(seq, c.added);
  }
}

TEST(RequestLog, KeepsTheCallersFields) {
  RequestLog log;
  log.add(Entry{1, "09:00:01", "POST", "/form?a=1", 404, 12});
  const auto [entries, seq] = log.Since(0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(seq, 1);
  EXPECT_EQ(entries[0], (Entry{1, "09:00:01", "POST", "/form?a=1", 404, 12}));
  EXPECT_EQ(util::jsonText(nlohmann::ordered_json(entries[0])),
            R"({"seq":1,"time":"09:00:01","method":"POST","path":"/form?a=1","status":404,"ms":12})");
  EXPECT_EQ(util::jsonText(nlohmann::ordered_json(Entry{})),
            R"({"seq":0,"time":"","method":"","path":"","status":0,"ms":0})");
  EXPECT_EQ(util::jsonText(nlohmann::json(entries[0])),
            R"({"method":"POST","ms":12,"path":"/form?a=1","seq":1,"status":404,"time":"09:00:01"})");
}

}  // namespace
}  // namespace tunnel
