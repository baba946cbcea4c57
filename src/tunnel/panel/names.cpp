/*
 * Checks, repairs and invents link names. CheckName refuses what a user typed wrongly, while
 * NameFor bends any text into a valid name. suggestName builds on NameFor and falls back to
 * randomName when the host has no first label.
 */
#include "tunnel/panel/names.h"

#include <re2/re2.h>

#include "util/random.h"
#include "util/strings.h"

namespace tunnel {
namespace {

std::string trimHyphens(std::string s) {
  const auto first = s.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of('-') - first + 1);
}

}  // namespace

util::Result<std::string> CheckName(const std::string& text) {
  // One character, up to 30 more and a closing one make at most 32; the optional group lets a
  // single character pass.
  static const re2::RE2 valid("^[a-z0-9]([a-z0-9-]{0,30}[a-z0-9])?$");
  std::string name = util::toLower(util::trimSpace(text));
  if (!re2::RE2::FullMatch(name, valid)) {
    return util::fieldError("tunnel", "link name: 1-32 lowercase letters, numbers and - (not at the start or end)");
  }
  return name;
}

std::string NameFor(const std::string& text) {
  static const re2::RE2 others("[^a-z0-9-]+");
  std::string name = util::toLower(text);
  // A run of other characters becomes one hyphen: "My Site!" turns into "my-site-", then "my-site"
  // once trimmed.
  re2::RE2::GlobalReplace(&name, others, "-");
  name = trimHyphens(name);
  // The cut can land just after a hyphen, so the ends are trimmed again.
  if (name.size() > 32) name = trimHyphens(name.substr(0, 32));
  return name.empty() ? "site" : name;
}

std::string randomName() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
  static constexpr char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // A failed draw leaves zero bytes, which still make a valid name.
  const std::string bytes = util::randomBytes(10).value_or(std::string(10, '\0'));
  std::string name(1, letters[static_cast<unsigned char>(bytes[0]) % 26]);
  for (std::size_t i = 1; i < 10; ++i) name += chars[static_cast<unsigned char>(bytes[i]) % 36];
  return name;
}

std::string suggestName(const std::string& host) {
  const std::string label = host.substr(0, host.find('.'));
  if (label.empty()) return randomName();
  // The port goes too: "localhost:8080" has no dot, so the label still holds it.
  return NameFor(label.substr(0, label.find(':')));
}

}  // namespace tunnel
