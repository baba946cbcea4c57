// How a failed read of an HTTP request head ended: the peer's malformed
// bytes, which deserve a 400, or the end or failure of the stream, which
// ends quietly.
#pragma once

#include <boost/system/error_code.hpp>

namespace platform {

bool malformedRequest(const boost::system::error_code& ec);

}  // namespace platform
