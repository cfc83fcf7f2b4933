/*
 * Runs the HTTP side of `serve`. A Server owns the Session, an EventHub of page streams and the
 * connection front. run() sets up the routes, binds, prints the URL, then starts a ticker thread,
 * a signal thread and, optionally, a feed thread before blocking in http_.run(). Each request
 * first passes admit's access check. handle then parses it under mutex_ and either answers it as a
 * query or applies it as a command, and command updates go to the hub under that same lock.
 * Stopping sets stopping_, closes the streams and stops HTTP, after which run joins its threads.
 */
#include "server.h"

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "access.h"
#include "event_hub.h"
#include "front.h"
#include "requests.h"
#include "tools/zephel/output/cut_short.h"
#include "tools/zephel/output/errors.h"
#include "web_files.h"

namespace zephel::cli {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void answer_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    // error_handler_t::replace keeps invalid UTF-8 in a message, such as a path, from throwing
    // while an error is being answered.
    res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                    "application/json");
}

class Server {
public:
    Server(SessionOptions session_options, const ServerOptions& options)
        : options_(options),
          session_(std::move(session_options)),
          hub_(options.max_streams, 16u << 20),
          http_(front_limits(options)) {}

    void run() {
        // screen() is null when the session shows no panel.cfg; then nothing is printed here.
        if (const PanelScreen* screen = session_.screen()) {
            for (const CfgWarning& w : screen->cfg().warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
            std::printf("zephel serve: %s, %zu window%s on a %d x %d screen\n", screen->cfg().file.c_str(),
                        screen->view().windows.size(), screen->view().windows.size() == 1 ? "" : "s",
                        screen->view().screen.width, screen->view().screen.height);
        }
        if (options_.scenario) {
            // No lock is needed yet: the ticker, feed and HTTP threads start later, so the
            // scenario is loaded and playing before any request can arrive.
            session_.apply(request::LoadScenario{*options_.scenario});
            session_.apply(request::PlayScenario{});
        }
        // What httplib tells a kept-alive client; the front keeps to it.
        const FrontLimits limits = front_limits(options_);
        // The keep-alive timeout is in whole seconds, and duration_cast truncates it: a 2.5 s
        // deadline becomes 2.
        http_.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count());
        http_.set_keep_alive_max_count(limits.keep_alive_requests);
        // Only empty bodies are filled, so an answer already written by answer_error keeps its own
        // message.
        http_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (res.body.empty())
                answer_error(res, res.status, "cannot answer " + req.method + " " + cut_short(req.path));
        });
        // Unhandled lets an admitted request go on to the routes; Handled sends the refusal that
        // admit wrote into res.
        http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        // Every method on every path reaches handle, so parse_request alone decides between 404,
        // 405 and 400.
        http_.Get(".*", handler);
        http_.Post(".*", handler);
        http_.Put(".*", handler);
        http_.Delete(".*", handler);
        http_.Patch(".*", handler);
        http_.Options(".*", handler);

        // bind returns the port actually bound, which differs from options_.port when that is 0,
        // or a negative number on failure.
        const int port = http_.bind(options_.bind, options_.port);
        if (port < 0)
            throw Failure("cannot listen on " + options_.bind + " port " + std::to_string(options_.port) +
                          " (in use, or not an address of this machine)");
        // Beyond loopback anyone on the network could drive the panel: a
        // secret token is the key, as for a notebook server.
        std::string token = options_.token.value_or("");
        if (token.empty() && !is_loopback_address(options_.bind)) token = random_token();
        const std::vector<std::string> names = machine_names();
        // Set after the bind, because the policy takes the real port, and before http_.run(), the
        // only place admit can be called from.
        access_ = access_policy(options_.bind, port, names, token);
        const std::string host = url_host(options_.bind, names);
        const bool v6 = host.find(':') != std::string::npos;
        std::printf("zephel serve: http://%s%s%s:%d/%s  (Ctrl-C stops)\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "",
                    port, token.empty() ? "" : ("?token=" + token).c_str());
        // Flushed so that the URL shows at once even when stdout is a pipe.
        std::fflush(stdout);

        std::thread ticker([this] { tick_loop(); });
        std::thread signals([this] { wait_for_signal(); });
        std::thread feed;
        // The pump calls back with each line under mutex_, and it stops once stopping_ is set.
        if (options_.feed_pump)
            feed = std::thread([this] {
                options_.feed_pump(
                    [this](std::string_view line) {
                        std::lock_guard lock(mutex_);
                        session_.feed_line(line);
                    },
                    stopping_);
            });
        http_.run();
        // Called again even when the signal thread has already stopped things, so that stopping_
        // is set however http_.run() came to return.
        stop_all();
        ticker.join();
        if (feed.joinable()) feed.join();
        ::pthread_kill(signals.native_handle(), SIGTERM);  // wakes sigwait if no signal came
        signals.join();
        std::printf("zephel serve: stopped after %llu ticks\n", static_cast<unsigned long long>(session_.tick()));
    }

private:
    static FrontLimits front_limits(const ServerOptions& o) {
        FrontLimits limits;
        // Streams hold their thread for their life: the ordinary requests
        // keep worker_threads of their own whatever the streams do.
        limits.workers = o.worker_threads + o.max_streams;
        limits.max_connections = o.max_connections;
        limits.per_address = o.per_address;
        limits.max_body_bytes = kMaxRequestBody;
        return limits;
    }

    // The Host, token and Origin checks; false when `res` holds the refusal.
    bool admit(const httplib::Request& req, httplib::Response& res) {
        // Indices 0 to 3 follow `names`, and index 4 is the query parameter; view(i) maps each of
        // them into the AccessRequest in that order.
        std::optional<std::string> values[5];  // Host, Origin, Cookie, Authorization, ?token=
        const char* names[] = {"Host", "Origin", "Cookie", "Authorization"};
        for (size_t i = 0; i < 4; ++i)
            if (req.has_header(names[i])) values[i] = req.get_header_value(names[i]);
        if (req.has_param("token")) values[4] = req.get_param_value("token");
        // The string_views point into `values`, which lives until check_access has returned.
        const auto view = [&](size_t i) { return values[i] ? std::optional<std::string_view>(*values[i]) : std::nullopt; };
        const AccessRequest r{req.method, view(0), view(1), view(2), view(3), view(4)};
        const AccessVerdict verdict = check_access(access_, r);
        // A nonzero status means refused; the message goes out as a JSON error.
        if (verdict.status) {
            answer_error(res, verdict.status, verdict.message);
            return false;
        }
        // The cookie header is set on res and goes out with whatever answer handle then writes.
        if (verdict.set_cookie) res.set_header("Set-Cookie", token_cookie(access_));
        return true;
    }

    void stop_all() {
        // stopping_ is set first, so the feed pump and the stream providers see it by the time the
        // hub closes. The ticker checks it at its next wake.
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
        // This blocks until SIGINT or SIGTERM arrives. At shutdown run sends SIGTERM itself;
        // stopping_ is already true then, so stop_all is not repeated.
        sigwait(&set, &sig);
        if (!stopping_) stop_all();
    }

    void tick_loop() {
        auto next = Clock::now();
        auto last_module_check = next;
        while (!stopping_) {
            double interval;
            {
                // The tick's pictures go out as soon as they are drawn, and
                // under the session's lock: a command's updates published in
                // between would otherwise reach the pages out of order, and a
                // page patches its pictures in the order they come.
                std::lock_guard lock(mutex_);
                try {
                    // While paused the session does not advance, but its updates are still taken
                    // and the files are still checked.
                    if (!session_.paused()) session_.advance();
                    hub_.publish(session_.take_updates());
                    // The module and panel files are checked about every 400 ms, not on every
                    // tick.
                    if (Clock::now() - last_module_check > std::chrono::milliseconds(400)) {
                        session_.check_module();
                        session_.check_panel();
                        last_module_check = Clock::now();
                    }
                } catch (const std::exception& e) {
                    // A guard of the emulated module stopped a call: pause and say so.
                    session_.stop_with_error(std::string("the tick loop stopped: ") + e.what());
                }
                // Example: 60 ticks per second at speed 2 gives 1/120 s, about 8.3 ms.
                interval = 1.0 / (session_.ticks_per_second() * session_.speed());
            }
            // next is advanced from its previous value, not from now, so the time a tick takes
            // does not stretch the period.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            const auto now = Clock::now();
            // Example: after a 3 s stall, ticking resumes from now instead of running the missed
            // ticks back to back.
            if (next < now - std::chrono::seconds(1)) next = now;  // fell behind: do not race to catch up
            std::unique_lock lock(sleep_mutex_);
            // The wait ends at `next`, or earlier if woken while stopping_ is set.
            wake_.wait_until(lock, next, [&] { return stopping_.load(); });
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        try {
            Request request;
            std::optional<Session::FreshModule> fresh;
            {
                // Parsing needs the session's facts, so it runs under the lock; whether a fresh
                // module is wanted is decided under the same lock.
                std::lock_guard lock(mutex_);
                request = parse_request(req.method, req.path, req.body, session_.facts());
                if (const auto* c = std::get_if<Command>(&request)) fresh = session_.fresh_module_wanted(*c);
            }
            std::visit(Overloaded{[&](const Query& q) { answer(q, res); },
                                  [&](const Command& c) {
                                      // Loaded outside the session's lock, one at a time, with one more
                                      // waiting at most: the rest are refused rather than each holding a
                                      // worker while the loads queue.
                                      FreshLoadTurn turn(fresh_loads_);
                                      std::unique_lock one_load(fresh_load_mutex_, std::defer_lock);
                                      if (fresh) {
                                          // fetch_add returns the earlier count. The first two
                                          // requests see 0 and 1, both under 2; a third sees 2,
                                          // gives its place back and gets a 503.
                                          if (!turn.take(kFreshLoadsAtOnce))
                                              throw BadRequest(503, "the module is being loaded afresh for another "
                                                                    "request; try again in a moment");
                                          one_load.lock();
                                          // Loading happens outside mutex_, so ticks and queries
                                          // go on meanwhile. fresh_load_mutex_ lets only one load
                                          // run at a time.
                                          fresh->load(session_);
                                      }
                                      std::lock_guard lock(mutex_);
                                      // The fresh module is moved into apply. Its updates are
                                      // published under the lock, in order with the tick's.
                                      const json answer = session_.apply(c, std::move(fresh));
                                      hub_.publish(session_.take_updates());
                                      reply_json(res, answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
                                  }},
                       request);
        } catch (const BadRequest& e) {
            answer_error(res, e.status, e.what());
        } catch (const std::exception& e) {
            // The module or the host failed inside a request: the server goes on.
            answer_error(res, 500, e.what());
        }
    }

    // Queries read the session under its lock; a page and the event stream
    // need no lock (the stream takes it for the full state).
    void answer(const Query& query, httplib::Response& res) {
        const auto file = [&](std::string content, const char* type, const char* name = nullptr) {
            // With a name, Content-Disposition makes the browser save the body as that file rather
            // than show it.
            if (name) res.set_header("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
            res.set_content(std::move(content), type);
        };
        std::visit(
            Overloaded{
                [&](const request::Page& p) {
                    const auto page = web_file(p.file);
                    if (!page) throw BadRequest(404, "no such page");
                    res.set_content(std::string(page->content), std::string(page->type).c_str());
                },
                [&](const request::Events&) { stream(res); },
                [&](const request::Panel&) {
                    std::lock_guard lock(mutex_);
                    reply_json(res, session_.panel_json().dump(-1, ' ', false, json::error_handler_t::replace));
                },
                [&](const request::State&) {
                    std::lock_guard lock(mutex_);
                    json s = session_.status();
                    s["tokens"] = session_.tokens_json();
                    // The hub's counters are added to the session's own status.
                    s["bytes_sent"] = hub_.bytes_sent();
                    s["streams"] = hub_.streams();
                    reply_json(res, s.dump(-1, ' ', false, json::error_handler_t::replace));
                },
                [&](const request::GaugePicture& g) {
                    std::lock_guard lock(mutex_);
                    file(session_.gauge_png(g.gauge), "image/png");
                },
                [&](const request::WindowPicture& w) {
                    std::lock_guard lock(mutex_);
                    file(shown_screen().window_png(w.window, session_.host()), "image/png");
                },
                [&](const request::OutsidePicture&) {
                    std::lock_guard lock(mutex_);
                    file(shown_screen().outside_png(), "image/png");
                },
                [&](const request::Snapshot&) {
                    std::lock_guard lock(mutex_);
                    PanelScreen* screen = session_.screen();
                    // Without a screen, the snapshot is the panel sheet instead.
                    file(screen ? screen->snapshot_png(session_.host()) : panel_sheet_png(session_.host()),
                         "image/png", "panel.png");
                },
                [&](const request::Recording&) {
                    std::lock_guard lock(mutex_);
                    file(session_.recording_file(), "application/json", "recorded.json");
                },
            },
            query);
    }

    PanelScreen& shown_screen() {
        if (!session_.screen()) throw BadRequest(400, "the server shows no panel.cfg");
        return *session_.screen();
    }

    static void reply_json(httplib::Response& res, std::string text) { res.set_content(std::move(text), "application/json"); }

    void stream(httplib::Response& res) {
        std::shared_ptr<EventStream> stream;
        {
            std::lock_guard lock(mutex_);
            // The full state is taken and subscribed under one lock, so no update can fall between
            // the two.
            stream = hub_.subscribe(session_.full_state());
        }
        if (!stream) {
            // A null stream means max_streams pages are already connected.
            answer_error(res, 503, "already " + std::to_string(options_.max_streams) +
                                       " pages are connected; close one and reload");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](size_t, httplib::DataSink& sink) {
                // next waits up to 10 s; an empty result means nothing came in that time.
                std::string text = stream->next(std::chrono::seconds(10));
                if (text.empty()) text = ": still here\n\n";  // lets a dead connection be noticed
                // Checked after the wait: returning false ends the chunked response once the
                // stream is closed or the server stops.
                if (!stream->open() || stopping_) return false;
                if (!sink.write(text.data(), text.size())) return false;
                // Only bytes the sink accepted are counted.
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
    ConnectionFront http_;
    AccessPolicy access_;
    std::mutex mutex_;  // the session
    std::mutex sleep_mutex_;
    std::mutex fresh_load_mutex_;  // one fresh module loading at a time (Session::FreshModule)
    static constexpr int kFreshLoadsAtOnce = 2;  // the one loading and one waiting
    std::atomic<int> fresh_loads_{0};            // loading or waiting for its turn
    // A place among the fresh loads, given back when the request is done.
    struct FreshLoadTurn {
        std::atomic<int>& loads;
        bool taken = false;
        explicit FreshLoadTurn(std::atomic<int>& counter) : loads(counter) {}
        bool take(int most) {
            // The place is taken only when the count before adding was below `most`; otherwise the
            // add is undone at once.
            taken = loads.fetch_add(1) < most;
            if (!taken) loads.fetch_sub(1);
            return taken;
        }
        ~FreshLoadTurn() {
            // Only a taken place is given back, so a refused request never lowers the count.
            if (taken) loads.fetch_sub(1);
        }
    };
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
    // The signals are blocked before the Server is built, so any thread its members or run() start
    // inherits the mask and leaves the signals to sigwait.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With SIGPIPE ignored, writing to a closed connection fails as an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    Server server(std::move(session_options), options);
    server.run();
}

}  // namespace zephel::cli
