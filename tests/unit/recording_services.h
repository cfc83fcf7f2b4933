// Records every call the natively linked module makes into its
// panel-services table, through the native backend's own table: the calls
// reach this object as they reach the host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "frame/module.h"
#include "host/native_backend.h"

struct ServiceCall {
    int service;  // index in the services table
    uintptr_t first;   // element address, or key event; 0 for an entry the module must not call
    uint32_t second;   // resource handle, phase or parameter; 0 where none
    bool operator==(const ServiceCall&) const = default;
};

class RecordingServices : public zephel::PanelServices {
public:
    RecordingServices() = default;
    ~RecordingServices() override { backend_.uninstall_services(*this); }
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    // Makes ImportTable point at the backend's table, its calls coming here.
    void install();
    // The table install() put in ImportTable.
    void* table() const { return table_; }

    void element_list(int service_index, zephel::Address element, uint32_t arg) override {
        calls.push_back({service_index, element, arg});
    }
    void trigger_key_event(uint32_t event, uint32_t parameter) override {
        calls.push_back({SERVICE_TRIGGER_KEY_EVENT, event, parameter});
    }
    void unexpected_service(int service_index) override { calls.push_back({service_index, 0, 0}); }

    std::vector<ServiceCall> calls;

private:
    zephel::NativeBackend backend_;
    void* table_ = nullptr;
};

// A mouse function whose one job is to send `event` with parameter zero.
struct EventClick {
    const char* name;
    MOUSE_FUNCTION function;
    uint32_t event;
};

struct MouseCall {
    PIXPOINT* point;
    uint32_t flags;
};

// Calls each click's function once per entry of `calls`, expecting 1 back
// each time and its event, parameter zero, sent once per call and nothing else.
void expect_one_event_per_call(std::initializer_list<EventClick> clicks, std::initializer_list<MouseCall> calls);
