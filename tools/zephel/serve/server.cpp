#include "server.h"

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "event_hub.h"
#include "requests.h"
#include "tools/zephel/errors.h"
#include "web_files.h"

namespace zephel::cli {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// httplib's pool with a bounded queue: when every worker is busy and the
// queue is full, the accepting thread waits, and new connections wait in
// the kernel's listen backlog instead of piling up in memory.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, size_t queue) : capacity_(queue) {
        for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return jobs_.size() < capacity_ || stopping_; });
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        ready_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        space_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                space_.notify_one();
            }
            job();
        }
    }
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

void answer_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                    "application/json");
}

class Server {
public:
    Server(SessionOptions session_options, const ServerOptions& options)
        : options_(options), session_(std::move(session_options)), hub_(options.max_streams, 16u << 20) {}

    void run() {
        if (const PanelScreen* screen = session_.screen()) {
            for (const CfgWarning& w : screen->cfg().warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
            std::printf("zephel serve: %s, %zu window%s on a %d x %d screen\n", screen->cfg().file.c_str(),
                        screen->view().windows.size(), screen->view().windows.size() == 1 ? "" : "s",
                        screen->view().screen.width, screen->view().screen.height);
        }
        if (options_.scenario) {
            session_.apply(request::LoadScenario{*options_.scenario});
            session_.apply(request::PlayScenario{});
        }
        http_.new_task_queue = [this] {
            return new BoundedPool(options_.worker_threads, options_.queued_connections);
        };
        http_.set_payload_max_length(4 * kMaxRequestBody);
        http_.set_read_timeout(5, 0);
        http_.set_write_timeout(5, 0);
        http_.set_keep_alive_timeout(5);
        http_.set_keep_alive_max_count(1000);
        http_.set_tcp_nodelay(true);  // a small picture event must not wait for the last one's ACK
        http_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            // httplib's own refusals (a body over its limit) get a message, and 400.
            if (res.body.empty()) {
                const int status = res.status == 413 ? 400 : res.status;
                answer_error(res, status,
                             res.status == 413 ? "the request body is over the limit of " +
                                                     std::to_string(kMaxRequestBody) + " bytes"
                                               : "cannot answer " + req.method + " " + req.path);
            }
        });
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        http_.Get(".*", handler);
        http_.Post(".*", handler);
        http_.Put(".*", handler);
        http_.Delete(".*", handler);
        http_.Patch(".*", handler);
        http_.Options(".*", handler);

        int port = options_.port;
        if (port == 0) port = http_.bind_to_any_port(options_.bind);
        else if (!http_.bind_to_port(options_.bind, port)) port = -1;
        if (port < 0)
            throw Failure("cannot listen on " + options_.bind + " port " + std::to_string(options_.port) +
                          " (in use, or not an address of this machine)");
        const bool v6 = options_.bind.find(':') != std::string::npos;
        std::printf("zephel serve: http://%s%s%s:%d/  (Ctrl-C stops)\n", v6 ? "[" : "", options_.bind.c_str(),
                    v6 ? "]" : "", port);
        std::fflush(stdout);

        std::thread ticker([this] { tick_loop(); });
        std::thread signals([this] { wait_for_signal(); });
        std::thread feed;
        if (options_.feed_pump)
            feed = std::thread([this] {
                options_.feed_pump(
                    [this](std::string_view line) {
                        std::lock_guard lock(mutex_);
                        session_.feed_line(line);
                    },
                    stopping_);
            });
        http_.listen_after_bind();
        stop_all();
        ticker.join();
        if (feed.joinable()) feed.join();
        ::pthread_kill(signals.native_handle(), SIGTERM);  // wakes sigwait if no signal came
        signals.join();
        std::printf("zephel serve: stopped after %llu ticks\n", static_cast<unsigned long long>(session_.tick()));
    }

private:
    void stop_all() {
        stopping_ = true;
        hub_.close_all();
        http_.stop();
    }

    void wait_for_signal() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        if (!stopping_) stop_all();
    }

    void tick_loop() {
        auto next = Clock::now();
        auto last_module_check = next;
        while (!stopping_) {
            std::vector<Message> updates;
            double interval;
            {
                std::lock_guard lock(mutex_);
                try {
                    if (!session_.paused()) session_.advance();
                    if (Clock::now() - last_module_check > std::chrono::milliseconds(400)) {
                        session_.check_module();
                        session_.check_panel();
                        last_module_check = Clock::now();
                    }
                    updates = session_.take_updates();
                } catch (const std::exception& e) {
                    // A guard of the emulated module stopped a call: pause and say so.
                    session_.stop_with_error(std::string("the tick loop stopped: ") + e.what());
                }
                interval = 1.0 / (session_.ticks_per_second() * session_.speed());
            }
            hub_.publish(updates);
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            const auto now = Clock::now();
            if (next < now - std::chrono::seconds(1)) next = now;  // fell behind: do not race to catch up
            std::unique_lock lock(sleep_mutex_);
            wake_.wait_until(lock, next, [&] { return stopping_.load(); });
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        try {
            Request request;
            {
                std::lock_guard lock(mutex_);
                request = parse_request(req.method, req.path, req.body, session_.facts());
            }
            if (const auto* page = std::get_if<request::Page>(&request)) {
                const auto file = web_file(page->file);
                if (!file) throw BadRequest(404, "no such page");
                res.set_content(std::string(file->content), std::string(file->type).c_str());
                return;
            }
            if (std::holds_alternative<request::Events>(request)) return stream(res);
            std::lock_guard lock(mutex_);
            if (std::holds_alternative<request::Panel>(request)) {
                res.set_content(session_.panel_json().dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            } else if (std::holds_alternative<request::State>(request)) {
                json s = session_.status();
                s["tokens"] = session_.tokens_json();
                s["bytes_sent"] = hub_.bytes_sent();
                s["streams"] = hub_.streams();
                res.set_content(s.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            } else if (const auto* g = std::get_if<request::GaugePicture>(&request)) {
                res.set_content(session_.gauge_png(g->gauge), "image/png");
            } else if (const auto* w = std::get_if<request::WindowPicture>(&request)) {
                res.set_content(session_.window_png(w->window), "image/png");
            } else if (std::holds_alternative<request::OutsidePicture>(request)) {
                res.set_content(session_.outside_png(), "image/png");
            } else if (std::holds_alternative<request::Snapshot>(request)) {
                res.set_header("Content-Disposition", "attachment; filename=\"panel.png\"");
                res.set_content(session_.snapshot_png(), "image/png");
            } else if (std::holds_alternative<request::Recording>(request)) {
                res.set_header("Content-Disposition", "attachment; filename=\"recorded.json\"");
                res.set_content(session_.recording_file(), "application/json");
            } else {
                const json answer = session_.apply(request);
                hub_.publish(session_.take_updates());
                res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
            }
        } catch (const BadRequest& e) {
            answer_error(res, e.status, e.what());
        } catch (const std::exception& e) {
            // The module or the host failed inside a request: the server goes on.
            answer_error(res, 500, e.what());
        }
    }

    void stream(httplib::Response& res) {
        std::shared_ptr<EventStream> stream;
        {
            std::lock_guard lock(mutex_);
            stream = hub_.subscribe(session_.full_state());
        }
        if (!stream) {
            answer_error(res, 503, "already " + std::to_string(options_.max_streams) +
                                       " pages are connected; close one and reload");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](size_t, httplib::DataSink& sink) {
                std::string text = stream->next(std::chrono::seconds(10));
                if (text.empty()) text = ": still here\n\n";  // lets a dead connection be noticed
                if (!stream->open() || stopping_) return false;
                if (!sink.write(text.data(), text.size())) return false;
                hub_.count_sent(text.size());
                return true;
            },
            [this, stream](bool) {
                hub_.unsubscribe(stream);
                // The last page gone with a button down: nobody can let go of it.
                if (hub_.streams() == 0) {
                    std::lock_guard lock(mutex_);
                    session_.apply(request::Release{});
                }
            });
    }

    ServerOptions options_;
    Session session_;
    EventHub hub_;
    httplib::Server http_;
    std::mutex mutex_;  // the session
    std::mutex sleep_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
};

}  // namespace

void run_server(SessionOptions session_options, const ServerOptions& options) {
    // Ctrl-C and SIGTERM go to one thread that stops the server; every
    // thread started from here inherits the blocked mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Server server(std::move(session_options), options);
    server.run();
}

}  // namespace zephel::cli
