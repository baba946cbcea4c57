// The process-wide I/O context that serves every socket of the app: each
// share's relay and the window server.
#pragma once

namespace boost::asio {
class io_context;
}

namespace platform {

// Started on first use with its single thread, which runs until the process
// ends. Handlers never run concurrently with each other.
boost::asio::io_context& ioContext();

}  // namespace platform
