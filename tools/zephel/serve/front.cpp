#include "front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace zephel::cli {

using Clock = std::chrono::steady_clock;

struct ConnectionFront::Connection {
    int fd = -1;
    std::string address;
    int port = 0;
    std::string buffer;          // read, not yet answered: the present request first
    Clock::time_point deadline;  // for the present request to come whole
    size_t served = 0;           // requests answered on this connection
    bool continued = false;      // "100 Continue" sent for the present request
    bool peer_done = false;      // the client shut its side after sending
    bool draining = false;       // refused: what still comes is read and dropped, then it closes
    RequestHead head;            // the present request's, once its headers are in
};

namespace {

// A socket address as text and port (empty and 0 for another family).
void describe_address(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// Where a name (lower case) is a header name, case ignored.
bool header_is(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// httplib's Stream over a request read whole by the front: reads come from
// the request's bytes only, writes go to the socket, each within a timeout.
class BufferedStream final : public httplib::Stream {
public:
    BufferedStream(int fd, std::string_view request, const std::string& address, int port,
                   std::chrono::milliseconds write_timeout)
        : fd_(fd),
          request_(request),
          address_(address),
          port_(port),
          timeout_ms_(static_cast<int>(write_timeout.count())) {}

    bool is_readable() const override { return read_ < request_.size(); }
    bool is_writable() const override {
        pollfd p{fd_, POLLOUT, 0};
        int r;
        do r = ::poll(&p, 1, timeout_ms_);
        while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLNVAL));
    }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - read_);
        if (n == 0) return -1;  // the request is all there is
        std::memcpy(ptr, request_.data() + read_, n);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    // Sent at once while the socket has room (an event stream writes every
    // tick); only a full one is waited for, up to the timeout.
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = address_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
        describe_address(addr, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string_view request_;
    size_t read_ = 0;
    const std::string& address_;
    int port_;
    int timeout_ms_;
};

const char* reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// Writes what fits without waiting: the front never blocks on a client.
void send_now(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

RequestHead read_request_head(std::string_view buffer, const FrontLimits& limits) {
    RequestHead head;
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > limits.max_header_bytes) {
        if (buffer.size() >= limits.max_header_bytes)
            head.refusal = {431, "the request line and headers are over the limit of " +
                                     std::to_string(limits.max_header_bytes) + " bytes"};
        return head;
    }
    head.header_bytes = end + 4;
    std::string_view lines = buffer.substr(0, end + 2);
    lines.remove_prefix(std::min(lines.find("\r\n") + 2, lines.size()));  // the request line
    bool have_length = false;
    while (!lines.empty()) {
        const size_t eol = lines.find("\r\n");
        const std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(std::min(eol + 2, lines.size()));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;  // httplib skips it too
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (header_is(name, "transfer-encoding")) {
            head.refusal = {411, "send the body with a Content-Length; chunked request bodies are not taken"};
            return head;
        }
        if (header_is(name, "expect") && header_is(value, "100-continue")) head.expect_continue = true;
        if (header_is(name, "content-length")) {
            size_t length = 0;
            const bool digits = !value.empty() && value.size() <= 12 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) length = std::stoull(std::string(value));
            if (!digits || (have_length && length != head.body_bytes)) {
                head.refusal = {400, "the Content-Length is not one whole number"};
                return head;
            }
            have_length = true;
            head.body_bytes = length;
        }
    }
    if (head.body_bytes > limits.max_body_bytes) {
        head.refusal = {400, "the body of " + std::to_string(head.body_bytes) + " bytes is over the limit of " +
                                 std::to_string(limits.max_body_bytes) + " bytes"};
        return head;
    }
    head.complete_headers = true;
    return head;
}

ConnectionFront::ConnectionFront(const FrontLimits& limits) : limits_(limits) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ConnectionFront::~ConnectionFront() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

int ConnectionFront::bind(const std::string& address, int port) {
    int bound = port;
    if (port == 0)
        bound = bind_to_any_port(address);
    else if (!bind_to_port(address, port))
        bound = -1;
    if (bound < 0 || wake_fd_ < 0) return -1;
    listen_fd_ = svr_sock_;
    ::listen(listen_fd_, 511);  // a longer backlog than httplib's: the front takes connections at once
    ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    return bound;
}

void ConnectionFront::stop() {
    stopping_ = true;
    svr_sock_ = INVALID_SOCKET;  // httplib's streaming loops end on this
    wake();
}

void ConnectionFront::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ConnectionFront::run() {
    for (size_t i = 0; i < limits_.workers; ++i)
        workers_.emplace_back([this] {
            for (;;) {
                std::unique_ptr<Connection> c;
                {
                    std::unique_lock lock(jobs_mutex_);
                    jobs_ready_.wait(lock, [&] { return !jobs_.empty() || workers_done_; });
                    if (jobs_.empty()) return;
                    c = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                serve(std::move(c));
            }
        });

    std::vector<pollfd> polled;
    while (!stopping_) {
        std::vector<std::unique_ptr<Connection>> back;
        {
            std::lock_guard lock(mutex_);
            back.swap(returned_);
        }
        for (auto& c : back) {
            c->deadline = Clock::now() + limits_.deadline;
            c->continued = false;
            c->head = {};
            const int fd = c->fd;
            waiting_[fd] = std::move(c);
            progress(fd);  // a pipelined request may be in already
        }

        polled.clear();
        polled.push_back({listen_fd_, POLLIN, 0});
        polled.push_back({wake_fd_, POLLIN, 0});
        auto next = Clock::now() + std::chrono::seconds(1);
        for (const auto& [fd, c] : waiting_) {
            polled.push_back({fd, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000))) < 0 &&
            errno != EINTR)
            break;
        if (polled[1].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
        }
        if (stopping_) break;
        for (size_t i = 2; i < polled.size(); ++i)
            if (polled[i].revents) read_from(polled[i].fd);
        if (polled[0].revents) accept_all();

        // Deadlines: a request not in whole, or a kept-alive connection idle.
        const auto now = Clock::now();
        std::vector<int> late;
        for (const auto& [fd, c] : waiting_)
            if (c->deadline <= now) late.push_back(fd);
        for (int fd : late) {
            auto c = take(fd);
            if (!c->buffer.empty() && !c->draining)
                refuse(*c, 408,
                       "the request did not come whole within " + std::to_string(limits_.deadline.count()) + " ms");
            close_connection(std::move(c));
        }
    }

    // Stopping: nothing more is read; the workers finish what they hold.
    for (auto& [fd, c] : waiting_) ::close(fd);
    waiting_.clear();
    {
        std::lock_guard lock(jobs_mutex_);
        workers_done_ = true;
    }
    jobs_ready_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    for (auto& c : returned_) ::close(c->fd);
    returned_.clear();
}

std::unique_ptr<ConnectionFront::Connection> ConnectionFront::take(int fd) {
    auto it = waiting_.find(fd);
    auto c = std::move(it->second);
    waiting_.erase(it);
    return c;
}

void ConnectionFront::accept_all() {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: all taken; EMFILE and the like: try again on the next round
        }
        std::string text;
        int port = 0;
        describe_address(addr, text, port);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a small event must not wait for an ACK
        admit(fd, text, port);
    }
}

size_t ConnectionFront::count_open(const std::string* address) {
    std::lock_guard lock(mutex_);
    if (!address) return open_;
    const auto it = per_address_.find(*address);
    return it == per_address_.end() ? 0 : it->second;
}

// Makes room for a new connection by closing the one that has waited
// longest in the front (of `address`, or of anyone): a client that holds
// connections open without sending pushes out its own first.
bool ConnectionFront::evict_oldest(const std::string* address) {
    auto oldest = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if ((!address || it->second->address == *address) &&
            (oldest == waiting_.end() || it->second->deadline < oldest->second->deadline))
            oldest = it;
    if (oldest == waiting_.end()) return false;
    close_connection(take(oldest->first));
    return true;
}

void ConnectionFront::admit(int fd, std::string address, int port) {
    if ((count_open(&address) >= limits_.per_address && !evict_oldest(&address)) ||
        (count_open(nullptr) >= limits_.max_connections && !evict_oldest(nullptr))) {
        ::close(fd);  // every one of them is being answered: no room
        return;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = std::move(address);
    c->port = port;
    c->deadline = Clock::now() + limits_.deadline;
    {
        std::lock_guard lock(mutex_);
        ++open_;
        ++per_address_[c->address];
    }
    waiting_[fd] = std::move(c);
}

void ConnectionFront::read_from(int fd) {
    Connection& c = *waiting_.at(fd);
    char chunk[16 * 1024];
    if (c.draining) {
        ssize_t n;
        do n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) close_connection(take(fd));
        return;
    }
    // A bounded share each round, so that one fast client cannot hold the front.
    for (int round = 0; round < 8; ++round) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            c.peer_done = true;
            break;
        }
        c.buffer.append(chunk, static_cast<size_t>(n));
        if (c.buffer.size() > limits_.max_header_bytes + limits_.max_body_bytes) break;
    }
    progress(fd);
}

// Looks at what a waiting connection has sent: refuses a request that cannot
// be right, hands a whole one to a worker, or leaves it waiting.
void ConnectionFront::progress(int fd) {
    Connection& c = *waiting_.at(fd);
    if (!c.head.complete_headers) c.head = read_request_head(c.buffer, limits_);
    if (c.head.refusal.status) {
        // The client may still be sending the body: closing with unread
        // bytes would reset the connection and lose the answer. Read and
        // drop what comes for a moment, then close.
        refuse(c, c.head.refusal.status, c.head.refusal.message);
        ::shutdown(fd, SHUT_WR);
        c.draining = true;
        c.buffer.clear();
        c.deadline = Clock::now() + std::chrono::seconds(2);
        return;
    }
    const bool whole = c.head.complete_headers && c.buffer.size() >= c.head.header_bytes + c.head.body_bytes;
    if (whole) {
        auto taken = take(fd);
        {
            std::lock_guard lock(jobs_mutex_);
            jobs_.push_back(std::move(taken));
        }
        jobs_ready_.notify_one();
        return;
    }
    if (c.peer_done) {  // nothing more will come, and no whole request is left
        close_connection(take(fd));
        return;
    }
    if (c.head.complete_headers && c.head.expect_continue && !c.continued) {
        send_now(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        c.continued = true;
    }
}

void ConnectionFront::serve(std::unique_ptr<Connection> c) {
    const size_t request_bytes = c->head.header_bytes + c->head.body_bytes;
    // A client that has shut its side still gets answers to every request
    // it sent; the front closes the connection once none is left.
    const bool last = ++c->served >= limits_.keep_alive_requests || stopping_;
    bool closed = false;
    bool ok = false;
    try {
        BufferedStream stream(c->fd, std::string_view(c->buffer).substr(0, request_bytes), c->address, c->port,
                              limits_.write_timeout);
        ok = process_request(stream, last, closed, nullptr);
    } catch (...) {
        ok = false;
    }
    if (!ok || closed || last || stopping_) return close_connection(std::move(c));
    c->buffer.erase(0, request_bytes);  // a pipelined request's start stays
    {
        std::lock_guard lock(mutex_);
        returned_.push_back(std::move(c));
    }
    wake();
}

void ConnectionFront::close_connection(std::unique_ptr<Connection> c) {
    ::close(c->fd);
    std::lock_guard lock(mutex_);
    --open_;
    if (--per_address_[c->address] == 0) per_address_.erase(c->address);
}

void ConnectionFront::refuse(Connection& c, int status, const std::string& message) {
    const std::string body =
        nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    send_now(c.fd, "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace zephel::cli
