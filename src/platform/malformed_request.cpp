/*
 * Counts each error of Beast's HTTP category as malformed, except the two that mean the stream
 * ended; socket errors belong to other categories and give false.
 */
#include "platform/malformed_request.h"

#include <boost/beast/http/error.hpp>

namespace platform {

bool malformedRequest(const boost::system::error_code& ec) {
  namespace http = boost::beast::http;
  return ec.category() == boost::system::error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace platform
