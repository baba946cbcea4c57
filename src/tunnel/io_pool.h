// The process-wide I/O context that serves every socket of the app: each
// share's relay and the window server.
#pragma once

namespace boost::asio {
class io_context;
}

namespace tunnel {

// Started on first use with its threads; they run until the process ends.
boost::asio::io_context& ioContext();

}  // namespace tunnel
