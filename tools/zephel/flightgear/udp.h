// The UDP sockets between zephel and FlightGear, on the loopback address
// only: a receiver bound to 127.0.0.1 that drops datagrams from anywhere
// else, and a sender to 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zephel::cli::flightgear {

class UdpReceiver {
public:
    // Binds 127.0.0.1:port; throws Failure when it cannot.
    explicit UdpReceiver(uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // The next datagram from a loopback address, waiting at most `wait`;
    // nothing when none came. Datagrams from elsewhere are dropped, and
    // `max_bytes` bounds what is kept of one (a longer one comes back one
    // byte longer than the bound, so the reader can tell).
    std::optional<std::string> receive(std::chrono::milliseconds wait, size_t max_bytes);
    uint16_t port() const { return port_; }
    // Datagrams dropped because they came from outside the machine.
    uint64_t foreign() const { return foreign_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    uint64_t foreign_ = 0;
};

class UdpSender {
public:
    // To 127.0.0.1:port; throws Failure when no socket can be made.
    explicit UdpSender(uint16_t port);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // One datagram; false when the kernel refused it (nobody listens is not
    // a refusal UDP reports reliably, so it is not an error here).
    bool send(const std::string& datagram);
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace zephel::cli::flightgear
