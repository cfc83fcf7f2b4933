/*
 * Sets up a RecordingServices so tests can see the module's service calls, then checks that each
 * click sends exactly one key event per call.
 */
#include "recording_services.h"

#include <gtest/gtest.h>

void RecordingServices::install() {
    backend_.install_services(*this);
    // Keeps the pointer that install_services left in ImportTable, so tests can point ImportTable
    // back at it after swapping it.
    table_ = ImportTable.panel_services.pointer;
}

void expect_one_event_per_call(std::initializer_list<EventClick> clicks, std::initializer_list<MouseCall> calls) {
    for (const EventClick& click : clicks) {
        SCOPED_TRACE(click.name);
        // A fresh recorder for each click means its call list holds only that click's events.
        RecordingServices services;
        services.install();
        for (const MouseCall& call : calls) EXPECT_EQ(click.function(call.point, call.flags), 1) << call.flags;
        const ServiceCall sent{SERVICE_TRIGGER_KEY_EVENT, click.event, 0};
        EXPECT_EQ(services.calls, std::vector<ServiceCall>(calls.size(), sent));
    }
}
