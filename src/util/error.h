// Errors are values: every fallible call returns Result<T> or Status.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace util {

// Kinds that callers recognise by identity; everything else is Plain.
enum class ErrorKind { Plain, UntrustedCert, Stopped };

struct Error {
  std::string message;   // the complete user-facing text
  std::string field;     // the input the error belongs to, when there is one
  ErrorKind kind = ErrorKind::Plain;
  std::string fingerprint;  // UntrustedCert: the certificate's SHA-256

  const std::string& what() const { return message; }
  bool is(ErrorKind k) const { return kind == k; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), {}, ErrorKind::Plain, {}});
}

// An error that belongs to one input field; its message is also its text.
[[nodiscard]] inline std::unexpected<Error> fieldError(std::string field, std::string message) {
  return std::unexpected(Error{std::move(message), std::move(field), ErrorKind::Plain, {}});
}

}  // namespace util

// Propagates an error, otherwise yields the value (GCC's statement expressions).
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& try_result_ = (expr);                                    \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                 \
  })
