/*
 * Turns the JSON text of a sources file into a Manifest, and looks up pinned checksums across
 * several of them. Parse reads the top level through one JSONReader; errors from the panel, the
 * recipes and the package lists are noted on that same reader, so one check near the end refuses
 * the whole file. PinnedChecksum works on finished manifests, in the order the caller lists them.
 */
#include "sources/sources.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "util/json_decode.h"
#include "util/strings.h"

namespace sources {
namespace {

using nlohmann::json;

// Walks a JSON object of objects, reporting a value of the wrong kind once.
template <class Fn>
void eachEntry(const json& v, util::JSONReader& r, const std::string& what, Fn fn) {
  // Null counts as an absent section, not as a wrong kind.
  if (v.is_null()) return;
  if (!v.is_object()) return r.note("json: cannot unmarshal " + util::jsonKind(v) + " into Go value of type " + what);
  for (const auto& [k, item] : v.items()) fn(k, item);
}

// A recipe gets a reader of its own, whose error is passed up to parent. The partly filled recipe
// is still returned, because Parse gives up the whole manifest once its reader holds an error.
Recipe readRecipe(const json& j, util::JSONReader& parent) {
  Recipe rec;
  util::JSONReader r(j, "Recipe");
  r.field("type", rec.type);
  r.field("url", rec.url);
  r.field("base", rec.base);
  r.field("pattern", rec.pattern);
  r.field("template", rec.templ);
  r.field("version", rec.version);
  r.field("field", rec.field);
  r.field("sha", rec.sha);
  r.field("sha256", rec.sha256);
  r.field("repo", rec.repo);
  r.field("asset", rec.asset);
  if (const auto st = r.result(); !st) parent.note(st.error().message);
  return rec;
}

}  // namespace

util::Result<Manifest> Parse(std::string_view bytes, const std::string& source) {
  // With exceptions turned off, bad JSON comes back as a discarded value to test for.
  const json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) return util::fail("invalid character in the sources file (not JSON)");
  Manifest m;
  util::JSONReader r(doc, "Manifest");
  r.field("format", m.Format);
  r.field("updated", m.Updated);
  r.field("recommended", m.Recommended);
  r.field("links", m.Links);
  r.field("checksums", m.Checksums);
  {
    util::JSONReader panel(r.raw("panel"), "Panel");
    panel.field("version", m.Panel.version);
    panel.field("notes", m.Panel.notes);
    panel.field("download", m.Panel.download);
    if (const auto st = panel.result(); !st) r.note(st.error().message);
  }
  eachEntry(r.raw("components"), r, "map[string]map[string][]sources.Recipe", [&](const std::string& name, const json& byPlatform) {
    eachEntry(byPlatform, r, "map[string][]sources.Recipe", [&](const std::string& platform, const json& list) {
      // Indexing creates the entry before the list is looked at, so a null list leaves a platform
      // with no recipes, while a null component leaves no entry.
      auto& recipes = m.Components[name][platform];
      if (list.is_array()) {
        for (const auto& item : list) recipes.push_back(readRecipe(item, r));
      } else if (!list.is_null()) {
        r.note("json: cannot unmarshal " + util::jsonKind(list) + " into Go value of type []sources.Recipe");
      }
    });
  });
  eachEntry(r.raw("packages"), r, "map[string]map[string][]string", [&](const std::string& manager, const json& byComponent) {
    eachEntry(byComponent, r, "map[string][]string", [&](const std::string& component, const json& names) {
      // The reader looks values up by field name, so the bare list is wrapped in an object with
      // one field to get the same type checks.
      const json wrapped{{"names", names}};
      util::JSONReader list(wrapped, "Packages");
      list.field("names", m.Packages[manager][component]);
      if (const auto st = list.result(); !st) r.note(st.error().message);
    });
  });
  // Type errors are reported before the format check; otherwise a format of the wrong type could
  // pass for a missing one.
  TRY(r.result());
  if (m.Format <= 0) return util::fail("not a Larkvee sources file");
  m.Source = source;
  return m;
}

std::string PinnedChecksum(const std::vector<Manifest>& manifests, const std::string& name) {
  if (name.empty()) return "";
  static const re2::RE2 digest("^(?i)[0-9a-f]{40}([0-9a-f]{24})?$");
  for (const auto& m : manifests) {
    const auto it = m.Checksums.find(name);
    if (it == m.Checksums.end()) continue;
    const std::string sum = util::toLower(util::trimSpace(it->second));
    // A 40-digit SHA-1 fits the pattern but fails the length test, and the search goes on to the
    // next manifest.
    if (sum.size() == 64 && re2::RE2::FullMatch(sum, digest)) return sum;
  }
  return "";
}

}  // namespace sources
