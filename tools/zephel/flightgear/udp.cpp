/*
 * Wraps POSIX UDP sockets for the FlightGear link. The receiver is bound to the loopback address,
 * waits with poll up to a deadline and filters datagrams by sender. The sender sends single
 * non-blocking datagrams to a loopback port. Both close their descriptor in the destructor and
 * cannot be copied.
 */
#include "udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/zephel/output/errors.h"

namespace zephel::cli::flightgear {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

UdpReceiver::UdpReceiver(uint16_t port) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Failure(std::string("cannot make a UDP socket: ") + std::strerror(errno));
    const sockaddr_in a = loopback(port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // errno is saved before close, which may overwrite it.
        const int e = errno;
        ::close(fd_);
        throw Failure("cannot listen for FlightGear on UDP 127.0.0.1:" + std::to_string(port) + ": " +
                      std::strerror(e));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    // Reading the bound port back means that binding port 0 reports the port the kernel chose.
    port_ = ntohs(bound.sin_port);
}

UdpReceiver::~UdpReceiver() { ::close(fd_); }

std::optional<std::string> UdpReceiver::receive(std::chrono::milliseconds wait, size_t max_bytes) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // One byte more than max_bytes, so an oversized datagram comes back with max_bytes + 1 bytes
    // and the caller can tell it was cut.
    std::string buffer(max_bytes + 1, '\0');
    for (;;) {
        // The remaining wait is recomputed on each turn, so dropped datagrams and interrupts do
        // not stretch the total wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // A negative remaining time is raised to 0, which makes poll a bare check; a timeout and a
        // poll error both return nothing.
        if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return std::nullopt;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC: a datagram longer than the buffer is cut, and its real
        // length returned.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            // Interrupted or spurious wake-ups retry within the same deadline.
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127) {
            ++foreign_;
            continue;
        }
        // With MSG_TRUNC, n can exceed the buffer, so the copy is capped at the buffer's size.
        return buffer.substr(0, std::min(static_cast<size_t>(n), buffer.size()));
    }
}

UdpSender::UdpSender(uint16_t port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Failure(std::string("cannot make a UDP socket: ") + std::strerror(errno));
}

UdpSender::~UdpSender() { ::close(fd_); }

bool UdpSender::send(const std::string& datagram) {
    const sockaddr_in a = loopback(port_);
    // MSG_DONTWAIT makes a full send buffer fail the call instead of blocking; a short write also
    // counts as failure.
    return ::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(datagram.size());
}

}  // namespace zephel::cli::flightgear
