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

// Stops that thread and waits for it, dropping what is still to run: at the
// end of main, so that what OpenSSL keeps for the thread is freed while
// OpenSSL itself still runs (its own clean-up at exit may come first).
// Nothing may use the context after.
void stopIoContext();

}  // namespace platform
