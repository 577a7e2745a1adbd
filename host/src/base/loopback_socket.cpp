/*
 * Opens a TCP listener bound to the IPv4 loopback address, so other machines cannot connect to it.
 * The socket is created by hand and then given to the Asio acceptor, so that it is close-on-exec
 * from the start.
 */
#include "base/loopback_socket.h"

#include <boost/asio.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace penwold {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void close_on_exec(int descriptor) {
    // Reads the flags first so that setting FD_CLOEXEC keeps the others.
    int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

ErrorOr<void> listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
    boost::system::error_code ec;
    // An open acceptor would reject assign.
    if (acceptor.is_open()) acceptor.close(ec);
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return Error(std::system_category().message(errno));
    ec = {};
    acceptor.assign(endpoint.protocol(), descriptor, ec);
    // Until assign succeeds the descriptor belongs to this function; afterwards acceptor.close
    // releases it.
    if (ec) ::close(descriptor);
    // Address reuse has to be set before bind to affect it.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return Error(ec.message());
    }
    return {};
}

} // namespace penwold
