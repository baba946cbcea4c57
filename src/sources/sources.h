// The maker's sources file: where software and its checksums come from.
// The tunnel app reads only its format and its pinned checksums.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace sources {

// One way to find a component's newest release.
struct Recipe {
  std::string type;
  std::string url, base, pattern, templ, version, field, sha, sha256, repo, asset;
};

struct PanelRelease {
  std::string version;
  std::string notes;
  std::map<std::string, std::string> download;
};

struct Manifest {
  int Format = 0;
  std::string Updated;
  PanelRelease Panel;
  std::map<std::string, std::string> Recommended;
  std::map<std::string, std::map<std::string, std::vector<Recipe>>> Components;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> Packages;
  std::map<std::string, std::string> Links;
  std::map<std::string, std::string> Checksums;
  std::string Source;  // where it came from; never in the file
};

[[nodiscard]] util::Result<Manifest> Parse(std::string_view bytes, const std::string& source);

// The first valid SHA-256 pinned under name, lower-cased; empty when none.
std::string PinnedChecksum(const std::vector<Manifest>& manifests, const std::string& name);

// The sources file built into the program, with its @COMPANY_…@ placeholders.
extern const std::string_view builtInSources;

}  // namespace sources
