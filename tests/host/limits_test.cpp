// What one call into the module may send: the module's own routines send one
// key event; a routine that sends more than kMaxServiceCallsPerCall is
// stopped with a message naming it, and the log keeps only what the limit
// allows. Natively linked routines here; the emulated backend's test sends
// from a built module (tests/emu).
#include <gtest/gtest.h>

#include "frame/module.h"
#include "synthetic.h"

namespace {

int sends = 0;  // key events each routine below sends per call

void send_all() {
    for (int i = 0; i < sends; ++i) trigger_key_event(0x10022, static_cast<uint32_t>(i));
}
int32_t GAUGE_CALL sending_click(PIXPOINT*, uint32_t) {
    send_all();
    return 1;
}
double GAUGE_CALL sending_cb(ELEMENT_HEADER*) {
    send_all();
    return 0.0;
}

struct SendingModule {
    ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    ELEMENT_ICON icon{.header = synthetic::header(ELEMENT_KIND_ICON, 1, {0, 0}, 0x03), .source = {.token = 61},
                      .icon_mode = 3, .scale = 0.0, .offset = 0, .picture_count = 1, .callback = sending_cb};
    synthetic::Module m{{&face.header, &icon.header},
                        {{.row_type = MOUSE_CHILD, .box = {0, 0, 10, 10}, .cursor = 5, .help_id = 0,
                          .mouse_flags = MOUSE_LEFTSINGLE, .event = 0, .function = sending_click}}};
    SendingModule() { m.bitmaps[1] = synthetic::solid(10, 10, 0x101010); }
};

struct Case {
    const char* routine;
    int sends;
    const char* fault;  // fragment of the message; null when the call goes through
};

class SendLimit : public ::testing::TestWithParam<Case> {};

TEST_P(SendLimit, ARoutineSendingTooManyKeyEventsIsStopped) {
    const Case& c = GetParam();
    SendingModule t;
    zephel::Host& host = t.m.host();
    sends = c.sends;
    const bool click = std::string(c.routine) == "click";
    std::string message;
    try {
        if (click)
            host.press("Test", 1, 1);
        else
            host.tick();
    } catch (const zephel::HostError& e) {
        message = e.what();
    }
    sends = 0;
    if (c.fault) {
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_NE(message.find("more than 16 key events"), std::string::npos) << message;
    } else {
        EXPECT_EQ(message, "");
    }
    EXPECT_EQ(host.key_events().size(), static_cast<size_t>(std::min(c.sends, zephel::kMaxServiceCallsPerCall)));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SendLimit,
    ::testing::Values(Case{"click", 1, nullptr}, Case{"click", 16, nullptr},
                      Case{"click", 17, "mouse function of gauge \"Test\" mouse row 1"},
                      Case{"click", 100000, "mouse function of gauge \"Test\" mouse row 1"},
                      Case{"tick", 1, nullptr}, Case{"tick", 16, nullptr},
                      Case{"tick", 17, "value callback of gauge \"Test\" element 1 (source axis)"},
                      Case{"tick", 100000, "value callback of gauge \"Test\" element 1 (source axis)"}),
    [](const auto& info) { return std::string(info.param.routine) + std::to_string(info.param.sends); });

}  // namespace
