#pragma once

// Listening on the loopback interface, shared by the page server and the
// sign-in listener.

#include "base/error_or.h"

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

namespace penwold {

// Asio opens and accepts sockets without close-on-exec. The web view's helper
// processes, the browser a sign-in starts and a restarted host would
// otherwise inherit them and keep the port taken after the host has gone.
void close_on_exec(int descriptor);

// Opens `acceptor` on 127.0.0.1:`port` (0: any free port), close-on-exec from
// the start, since another thread may launch a program at any moment, and
// with SO_REUSEADDR, which lets a new listener take a port whose old
// connections linger in TIME_WAIT but never lets two live listeners share
// one. The error is the system's text alone; callers add their own context.
ErrorOr<void> listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port);

} // namespace penwold
