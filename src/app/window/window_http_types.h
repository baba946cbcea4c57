// One request to the window server and its answer, without the transport:
// the handler is a plain function from one to the other.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::window {

struct WindowRequest {
  std::string method;
  std::string target;  // as sent on the request line
  std::string host;
  std::string cookie;  // every Cookie field, joined with "; "
  std::string origin;
  std::string contentType;
  std::string body;
  bool bodyTooLong = false;  // the body passed the limit and was dropped
};

struct WindowResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The request showed the window's cookie or spent a launch code.
  bool session = false;
  // A refusal: the connection ends after it, so that a client without a
  // session can't keep one open.
  bool closes = false;

  // Replaces a header of that name, or adds it.
  void set(std::string_view name, std::string value);
  // The value of a header, or empty.
  std::string get(std::string_view name) const;
};

}  // namespace app::window
