// The page's event streams: every message the session produces goes to
// every connected stream as a server-sent event, formatted once and shared
// by all of them. The number of streams is bounded, and a stream that falls
// far behind (a stalled page) is closed; the browser reconnects and starts
// again from the full state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "change_tracker.h"

namespace zephel::cli {

class EventStream {
public:
    // Waits up to `wait` for messages; returns them as SSE text, "" when
    // none came. `open()` turns false once the hub or the stream closed.
    std::string next(std::chrono::milliseconds wait);
    bool open() const;

private:
    friend class EventHub;
    void push(std::shared_ptr<const std::string> text);
    void close();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<const std::string>> pending_;
    size_t pending_bytes_ = 0;
    bool closed_ = false;
};

class EventHub {
public:
    EventHub(size_t max_streams, size_t max_backlog_bytes) : max_streams_(max_streams), max_backlog_(max_backlog_bytes) {}

    // A new stream starting with `initial`, or null when all are taken.
    std::shared_ptr<EventStream> subscribe(const std::vector<Message>& initial);
    void unsubscribe(const std::shared_ptr<EventStream>& stream);
    void publish(const std::vector<Message>& messages);
    void close_all();

    size_t streams() const;
    void count_sent(size_t bytes) { bytes_sent_ += bytes; }
    uint64_t bytes_sent() const { return bytes_sent_; }

    static std::string format(const std::vector<Message>& messages);

private:
    size_t max_streams_, max_backlog_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;
    std::atomic<uint64_t> bytes_sent_{0};
    bool closed_ = false;
};

}  // namespace zephel::cli
