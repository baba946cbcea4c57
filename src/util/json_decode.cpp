/*
 * Fills a record from one JSON object, field by field, and keeps a single error for the whole of
 * it. Each field overload looks its key up through find and hands a value of the wrong type to
 * mismatch, which words the message and passes it to note. Reading goes on after an error, so a
 * caller can read all its fields and ask result once at the end. An error found by the constructor
 * precedes those of the fields and is therefore the one reported.
 */
#include "util/json_decode.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "util/strings.h"

namespace util {

std::string jsonKind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number " + value.dump();
    default: return "null";
  }
}

JSONReader::JSONReader(const nlohmann::json& object, std::string record)
    : object_(object), record_(std::move(record)) {
  // Null is accepted like an object without keys: find then returns nullptr and the fields keep
  // their values.
  if (!object_.is_object() && !object_.is_null()) {
    firstError_ = "json: cannot unmarshal " + jsonKind(object_) + " into Go value of type tunnel." + record_;
  }
}

const nlohmann::json* JSONReader::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  if (const auto it = object_.find(std::string(key)); it != object_.end()) return &*it;
  // Go takes the last key that matches without regard to case.
  const nlohmann::json* found = nullptr;
  for (const auto& [k, v] : object_.items()) {
    if (toLower(k) == toLower(key)) found = &v;
  }
  return found;
}

const nlohmann::json& JSONReader::raw(std::string_view key) const {
  // Static, so that the reference returned for an absent key stays valid after the call.
  static const nlohmann::json null;
  const auto* v = find(key);
  return v ? *v : null;
}

void JSONReader::note(const std::string& message) {
  if (firstError_.empty()) firstError_ = message;
}

void JSONReader::mismatch(const nlohmann::json& value, std::string_view key, std::string_view goType) {
  note("json: cannot unmarshal " + jsonKind(value) + " into Go struct field " + record_ + "." + std::string(key) +
       " of type " + std::string(goType));
}

void JSONReader::field(std::string_view key, bool& out) {
  const auto* v = find(key);
  if (!v || v->is_null()) return;
  if (v->is_boolean()) {
    out = v->get<bool>();
  } else {
    mismatch(*v, key, "bool");
  }
}

void JSONReader::field(std::string_view key, std::int64_t& out) {
  const auto* v = find(key);
  if (!v || v->is_null()) return;
  // The library counts unsigned values as integers too, and one above INT64_MAX would turn
  // negative when converted: 9223372036854775808 is reported instead. A float is refused even when
  // whole, such as 7.0.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
    out = v->get<std::int64_t>();
  } else {
    mismatch(*v, key, "int");
  }
}

void JSONReader::field(std::string_view key, int& out) {
  // Starts from the current value, so that an absent, null or mismatched key writes the same
  // number back.
  std::int64_t wide = out;
  field(key, wide);
  // Go's int is 64 bits wide: a value past int's range must stay out of
  // every range a caller checks, not wrap into one (2^32 + 7000 is no 7000).
  out = static_cast<int>(std::clamp<std::int64_t>(wide, INT_MIN, INT_MAX));
}

void JSONReader::field(std::string_view key, std::string& out) {
  const auto* v = find(key);
  if (!v || v->is_null()) return;
  if (v->is_string()) {
    out = v->get<std::string>();
  } else {
    mismatch(*v, key, "string");
  }
}

void JSONReader::field(std::string_view key, std::vector<std::string>& out) {
  const auto* v = find(key);
  if (!v || v->is_null()) return;
  if (!v->is_array()) return mismatch(*v, key, "[]string");
  // Cleared only once the value is known to be an array; before that, the old list is kept.
  out.clear();
  for (const auto& item : *v) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      // An item that is no string still holds its place, so later items keep their index: ["a",
      // null, 7] gives "a", "", "" and reports only the 7.
      out.emplace_back();
      if (!item.is_null()) mismatch(item, key, "string");
    }
  }
}

void JSONReader::field(std::string_view key, std::map<std::string, std::string>& out) {
  const auto* v = find(key);
  if (!v || v->is_null()) return;
  if (!v->is_object()) return mismatch(*v, key, "map[string]string");
  for (const auto& [k, item] : v->items()) {
    if (item.is_string()) {
      // Entries are merged in: keys already in the map stay unless the object names them with a
      // string.
      out[k] = item.get<std::string>();
    } else if (!item.is_null()) {
      mismatch(item, key, "string");
    }
  }
}

Status JSONReader::result() const {
  if (firstError_.empty()) return {};
  return fail(firstError_);
}

}  // namespace util
