// Every request the page (or anyone else) may send, read and checked before
// it reaches the session: the route, the JSON body, names against the panel,
// numbers, ranges and clicks against the gauge's picture. Anything wrong is
// a BadRequest with the status to answer and one message saying what would
// be right.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "panel_facts.h"
#include "tools/zephel/play/scenario.h"

namespace zephel::cli {

struct BadRequest : std::runtime_error {
    BadRequest(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

constexpr size_t kMaxRequestBody = 256 * 1024;
// Objects and lists inside one another, at most: the API needs 5 (a ramp in
// a scenario's timeline entry), and a limit keeps every walk of a value short.
constexpr size_t kMaxJsonDepth = 16;

// Queries read the state and change nothing; the server answers them.
namespace request {
struct Page { std::string file; };  // "index.html", "panel.css", "panel.js"
struct Panel {};
struct Events {};
struct State {};
struct GaugePicture { int gauge; };
struct WindowPicture { int window; };
struct OutsidePicture {};
struct Snapshot {};
struct Recording {};
}  // namespace request

using Query = std::variant<request::Page, request::Panel, request::Events, request::State, request::GaugePicture,
                           request::WindowPicture, request::OutsidePicture, request::Snapshot, request::Recording>;

// Commands change the state; the session applies them.
namespace request {
struct SetToken { uint32_t token; double value; };  // value may be NaN or infinite
struct SetFailure { uint32_t key; bool active; };
struct Press { int gauge; int x, y; };
struct ScreenPress { int x, y; };  // at a screen pixel of the panel.cfg's screen
struct ShowWindow { int window; bool visible; };
struct Release {};
struct Loop { std::optional<bool> paused; std::optional<double> speed; };
struct Step {};
struct Reset {};
struct LoadScenario { Scenario scenario; };
struct PlayScenario {};
struct PauseScenario {};
struct SeekScenario { double at; };
struct CloseScenario {};
struct StartRecording {};
struct StopRecording {};
}  // namespace request

using Command = std::variant<request::SetToken, request::SetFailure, request::Press, request::ScreenPress,
                             request::ShowWindow, request::Release, request::Loop, request::Step, request::Reset,
                             request::LoadScenario, request::PlayScenario, request::PauseScenario,
                             request::SeekScenario, request::CloseScenario, request::StartRecording,
                             request::StopRecording>;

using Request = std::variant<Query, Command>;

// A visitor made of one lambda per alternative. Written without a generic
// lambda, std::visit over it compiles only when every alternative has its
// own: a new request is answered or applied wherever requests are visited.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// `path` is the decoded path without the query. Throws BadRequest: 404 for
// no such route, 405 for the wrong method, 400 for everything else.
Request parse_request(std::string_view method, std::string_view path, std::string_view body,
                      const PanelFacts& facts);

}  // namespace zephel::cli
