/*
 * Pins the exact word for each ShareStatus value, including the empty text for None, so that a
 * changed word or a swapped case fails here.
 */
#include <gtest/gtest.h>

#include "tunnel/share.h"

namespace tunnel {
namespace {

TEST(ShareStatus, TheWordsTheWindowShows) {
  const std::pair<ShareStatus, std::string_view> cases[] = {
      {ShareStatus::None, ""},          {ShareStatus::Starting, "starting"}, {ShareStatus::Online, "online"},
      {ShareStatus::Reconnecting, "reconnecting"}, {ShareStatus::Error, "error"}, {ShareStatus::Idle, "idle"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(statusText(status), text);
}

}  // namespace
}  // namespace tunnel
