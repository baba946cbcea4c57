// Reading JSON into records the way Go's encoding/json does: keys matched
// without regard to case (an exact match first), missing keys and nulls
// leave the field alone, other keys are ignored, and a value of the wrong
// type leaves its field alone and is reported as the first error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace util {

class JSONReader {
 public:
  // record names the Go type in messages ("Info").
  JSONReader(const nlohmann::json& object, std::string record);
  // The reader keeps a reference: a temporary would not outlive it.
  JSONReader(nlohmann::json&& object, std::string record) = delete;

  void field(std::string_view key, bool& out);
  void field(std::string_view key, std::int64_t& out);
  void field(std::string_view key, int& out);
  void field(std::string_view key, std::string& out);
  void field(std::string_view key, std::vector<std::string>& out);
  void field(std::string_view key, std::map<std::string, std::string>& out);
  // The raw value of a key, or null when absent.
  const nlohmann::json& raw(std::string_view key) const;

  // An error when the value was no object, or when a field had the wrong type.
  [[nodiscard]] Status result() const;
  void note(const std::string& message);
  const std::string& record() const { return record_; }

 private:
  const nlohmann::json* find(std::string_view key) const;
  void mismatch(const nlohmann::json& value, std::string_view key, std::string_view goType);

  const nlohmann::json& object_;
  std::string record_;
  std::string firstError_;
};

// Go's name for a JSON value's kind in unmarshal errors ("string", "number 7.5").
std::string jsonKind(const nlohmann::json& value);

}  // namespace util
