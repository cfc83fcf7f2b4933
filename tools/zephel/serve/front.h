// The connection front of `zephel serve`: one thread that accepts every
// connection, reads each request whole (headers and Content-Length body)
// within a deadline, and only then gives it to a worker thread, which runs
// httplib's router on it. A client that sends slowly, or connects and says
// nothing, holds a buffer in the front, never a worker; a connection kept
// alive goes back to the front between requests. httplib's own accept loop
// gives every connection a worker for its whole life, so a few slow clients
// would lock everyone else out.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zephel::cli {

struct FrontLimits {
    size_t workers = 40;                       // threads that answer complete requests (event streams hold one each)
    size_t max_connections = 256;              // open at once, all clients together
    size_t per_address = 64;                   // open at once from one remote address
    std::chrono::milliseconds deadline{5000};  // for a whole request from its first wait, and for an idle connection
    std::chrono::milliseconds write_timeout{5000};  // for each write to a client that does not read
    size_t max_header_bytes = 16 * 1024;            // request line and headers
    size_t max_body_bytes = 256 * 1024;
    size_t keep_alive_requests = 1000;  // on one connection
};

// What the front needs of a request's head before it can pass it on.
struct RequestHead {
    bool complete_headers = false;  // the blank line after the headers is in
    size_t header_bytes = 0;        // the request line and headers, with the blank line
    size_t body_bytes = 0;          // Content-Length
    bool expect_continue = false;
    struct {
        int status = 0;  // not 0: answer this and close
        std::string message;
    } refusal;
};

// Reads the head at the start of `buffer` (possibly not all in yet).
RequestHead read_request_head(std::string_view buffer, const FrontLimits& limits);

class ConnectionFront : public httplib::Server {
public:
    explicit ConnectionFront(const FrontLimits& limits);
    ~ConnectionFront() override;

    // Binds and listens; the port (the one chosen for 0), or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); returns once every worker has finished.
    void run();
    // From any thread: stops accepting, ends streams, wakes run().
    void stop();

    struct Connection;

private:
    void accept_all();
    void admit(int fd, std::string address, int port);
    void read_from(int fd);
    void progress(int fd);
    std::unique_ptr<Connection> take(int fd);
    size_t count_open(const std::string* address);
    bool evict_oldest(const std::string* address);
    void serve(std::unique_ptr<Connection> c);
    void close_connection(std::unique_ptr<Connection> c);
    void refuse(Connection& c, int status, const std::string& message);
    void wake();

    FrontLimits limits_;
    int listen_fd_ = -1;  // svr_sock_ turns invalid at stop; the front closes this
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};

    // The front thread's own: connections waiting for (the rest of) a request.
    std::map<int, std::unique_ptr<Connection>> waiting_;

    // Shared with the workers.
    std::mutex mutex_;
    std::map<std::string, size_t> per_address_;  // every open connection, waiting or at a worker
    size_t open_ = 0;
    std::vector<std::unique_ptr<Connection>> returned_;  // kept alive, back from a worker

    // Complete requests for the workers; never more than the connections.
    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::unique_ptr<Connection>> jobs_;
    bool workers_done_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zephel::cli
