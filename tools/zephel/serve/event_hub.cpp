/*
 * Messages reach each page through its own EventStream: publish formats a batch once and pushes
 * the same shared text to every stream, and the page's writer drains it with next. The hub's mutex
 * guards the list of streams and each stream's mutex guards its queue; where both are held, the
 * hub's is taken first. A stream is closed either by unsubscribe, by close_all or by publish once
 * its unread backlog grows too large.
 */
#include "event_hub.h"

#include <algorithm>

namespace zephel::cli {

std::string EventStream::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The wait also ends at the timeout, so whatever is queued then is returned, and "" means
    // nothing came.
    ready_.wait_for(lock, wait, [&] { return closed_ || !pending_.empty(); });
    std::string out;
    out.reserve(pending_bytes_);
    for (const auto& text : pending_) out += *text;
    pending_.clear();
    pending_bytes_ = 0;
    return out;
}

bool EventStream::open() const {
    std::lock_guard lock(mutex_);
    return !closed_;
}

void EventStream::push(std::shared_ptr<const std::string> text) {
    {
        std::lock_guard lock(mutex_);
        pending_bytes_ += text->size();
        pending_.push_back(std::move(text));
    }
    ready_.notify_one();  // the stream's one writer
}

void EventStream::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::string EventHub::format(const std::vector<Message>& messages) {
    size_t bytes = 0;
    // 16 bytes is the framing: "event: " (7), "\ndata: " (7) and "\n\n" (2).
    for (const Message& m : messages) bytes += m.event.size() + m.data.size() + 16;
    std::string out;
    out.reserve(bytes);
    for (const Message& m : messages) out.append("event: ").append(m.event).append("\ndata: ").append(m.data).append("\n\n");
    return out;
}

std::shared_ptr<EventStream> EventHub::subscribe(const std::vector<Message>& initial) {
    std::lock_guard lock(mutex_);
    if (closed_ || streams_.size() >= max_streams_) return nullptr;
    auto stream = std::make_shared<EventStream>();
    // The initial state is queued before the stream joins the list, under the hub's lock, so it
    // comes before any published message and counts toward the backlog.
    stream->push(std::make_shared<const std::string>(format(initial)));
    streams_.push_back(stream);
    return stream;
}

void EventHub::unsubscribe(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard lock(mutex_);
    std::erase(streams_, stream);
    stream->close();
}

void EventHub::publish(const std::vector<Message>& messages) {
    if (messages.empty()) return;
    const auto text = std::make_shared<const std::string>(format(messages));
    std::lock_guard lock(mutex_);
    for (auto it = streams_.begin(); it != streams_.end();) {
        std::unique_lock stream_lock((*it)->mutex_);
        // The stream's lock is let go before close or push, which take the same non-recursive
        // mutex again.
        const bool stalled = (*it)->pending_bytes_ > max_backlog_;
        stream_lock.unlock();
        if (stalled) {
            (*it)->close();
            it = streams_.erase(it);
            continue;
        }
        (*it)->push(text);
        ++it;
    }
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& s : streams_) s->close();
    streams_.clear();
}

size_t EventHub::streams() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

}  // namespace zephel::cli
