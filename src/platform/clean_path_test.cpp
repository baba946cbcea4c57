/*
 * Tables of input and expected output for the four path functions, checked as plain text without
 * touching the disk. The loops use EXPECT, so one wrong row does not hide the rows after it, and
 * the streamed text tells which row failed.
 */
#include "platform/clean_path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The rows with more ".." than elements matter most. In "abc/../../x/.." the first ".." cancels
// abc, the second stays as it has nothing to cancel, and the last removes x but not the kept "..",
// leaving "..".
TEST(CleanPath, FollowsGoRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b", "a/b"},
      {"/a//b/../c", "/a/c"},
      {"abc/./def", "abc/def"},
      {"/./abc/def/.", "/abc/def"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"../../abc", "../../abc"},
      {"abc/../../x/..", ".."},
      {"/../abc", "/abc"},
      {"..a/.b", "..a/.b"},
      {"//home/ann//.config/", "/home/ann/.config"},
      {"/tmp/Larkvee/DO Devovu", "/tmp/Larkvee/DO Devovu"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

// All elements empty must give an empty result, not the "." that cleaning alone would give.
TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  const struct {
    std::string a, b, c;
    std::string want;
  } cases[] = {
      {"", "", "", ""},
      {"", "settings.json", "", "settings.json"},
      {"/home/ann/.config", "Larkvee", "DO Devovu", "/home/ann/.config/Larkvee/DO Devovu"},
      {"/cfg/", "Larkvee", "DO Devovu", "/cfg/Larkvee/DO Devovu"},
      {"/", "settings.json", "", "/settings.json"},
      {"data/../d", "", "settings.json", "d/settings.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath({c.a, c.b, c.c}), c.want) << c.want;
}

// Spaces and brackets are ordinary characters: only a slash ends an element.
TEST(BaseName, FollowsGoRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"frpc", "frpc"},
      {"/usr/bin/frpc", "frpc"},
      {"/opt/tools/", "tools"},
      {"/x/frpc (deleted)", "frpc (deleted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseName(c.in), c.want) << c.in;
}

// A trailing slash makes the last element empty, so "a//b/" gives "a/b" and not "a".
TEST(DirName, FollowsGoRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "."},
      {"settings.json", "."},
      {"/settings.json", "/"},
      {"/a/b/settings.json", "/a/b"},
      {"a//b/", "a/b"},
      {"/a/../b/c", "/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirName(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform
