// The module frame: library entry, Linkage, the standard gauge routines and
// the panel-service forwarders, with the module linked natively.
#include <gtest/gtest.h>

#include <string>

#include "gauges/gauges.h"
#include "recording_services.h"

namespace {

TEST(LibraryEntry, ReturnsOneForEveryReason) {
    int dummy = 0;
    // Each reason from 0 to 3 is tried with null and with non-null arguments, and both must return
    // 1.
    for (uint32_t reason = 0; reason <= 3; ++reason) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << "reason " << reason;
        EXPECT_EQ(DllMain(&dummy, reason, &dummy), 1) << "reason " << reason;
    }
}

TEST(Linkage, HeaderFieldsAndNullTerminatedGaugeTable) {
    EXPECT_EQ(Linkage.module_id, 0x13u);
    EXPECT_EQ(Linkage.module_init, &module_routine);
    EXPECT_EQ(Linkage.module_deinit, &module_routine);
    EXPECT_EQ(Linkage.flags, 0u);
    EXPECT_EQ(Linkage.priority, 0u);
    EXPECT_EQ(Linkage.version, 0u);
    ASSERT_NE(Linkage.gauges[0], nullptr);
    EXPECT_STREQ(Linkage.gauges[0]->name, "AutoSlat_Control");
    // Counting stops at GAUGE_COUNT + 1 at most. If entries 0 to GAUGE_COUNT all hold gauges, the
    // next assertion fails and returns before the terminator check reads past them.
    int count = 0;
    while (count <= GAUGE_COUNT && Linkage.gauges[count] != nullptr) ++count;
    ASSERT_LE(count, GAUGE_COUNT);
    EXPECT_EQ(Linkage.gauges[count], nullptr);
    // The import table's panel-services entry has id 0x0F, and an entry with id 0 and a null
    // pointer ends the table.
    EXPECT_EQ(ImportTable.panel_services.id, 0x0Fu);
    EXPECT_EQ(ImportTable.end.id, 0u);
    EXPECT_EQ(ImportTable.end.pointer, nullptr);
}

// Each standard routine reaches its service with the root element of the
// gauge at position 0, whichever header it is called through.
TEST(StandardRoutines, EveryRoutineThroughEveryHeaderReachesTheFirstGaugesRoot) {
    RecordingServices services;
    services.install();
    // The root is read once from gauge 0, so a header that forwarded a different element would
    // fail the comparison.
    const auto root = reinterpret_cast<uintptr_t>(Linkage.gauges[0]->elements[0]);
    for (int g = 0; Linkage.gauges[g] != nullptr; ++g) {
        const GAUGEHDR& h = *Linkage.gauges[g];
        SCOPED_TRACE(h.name);
        // One recorder serves every header, so the list is cleared to compare only this header's
        // seven calls.
        services.calls.clear();
        h.query();
        // Install and generate get distinct arguments, so the test sees them forwarded as the
        // second field; the other five routines record 0.
        h.install(0xC0FFEE01);
        h.initialize();
        h.update();
        h.generate(7);
        h.draw();
        h.kill();
        const std::vector<ServiceCall> expected = {
            {SERVICE_ELEMENT_LIST_QUERY, root, 0},      {SERVICE_ELEMENT_LIST_INSTALL, root, 0xC0FFEE01},
            {SERVICE_ELEMENT_LIST_INITIALIZE, root, 0}, {SERVICE_ELEMENT_LIST_UPDATE, root, 0},
            {SERVICE_ELEMENT_LIST_GENERATE, root, 7},   {SERVICE_ELEMENT_LIST_PLOT, root, 0},
            {SERVICE_ELEMENT_LIST_KILL, root, 0},
        };
        EXPECT_EQ(services.calls, expected);
    }
}

TEST(StandardRoutines, AllHeadersNameTheSameSevenRoutines) {
    for (int g = 0; Linkage.gauges[g] != nullptr; ++g) {
        const GAUGEHDR& h = *Linkage.gauges[g];
        EXPECT_EQ(h.query, &gauge_query);
        EXPECT_EQ(h.install, &gauge_install);
        EXPECT_EQ(h.initialize, &gauge_initialize);
        EXPECT_EQ(h.update, &gauge_update);
        EXPECT_EQ(h.generate, &gauge_generate);
        EXPECT_EQ(h.draw, &gauge_draw);
        EXPECT_EQ(h.kill, &gauge_kill);
    }
}

// A plain counter is used because the swapped table needs a captureless function pointer. It is
// never reset, so the test expects exactly one hit.
uint32_t other_table_key_events = 0;
uint32_t count_key_event(uint32_t, uint32_t) {
    ++other_table_key_events;
    return 0;
}

TEST(Forwarders, FollowAServicesPointerSwappedBetweenCalls) {
    RecordingServices services;
    services.install();
    void* other[PANEL_SERVICE_TABLE_ENTRIES] = {};
    other[SERVICE_TRIGGER_KEY_EVENT] = reinterpret_cast<void*>(&count_key_event);

    trigger_key_event(0x10022, 5);
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0], (ServiceCall{SERVICE_TRIGGER_KEY_EVENT, 0x10022, 5}));

    // With ImportTable pointing elsewhere, the next call must miss the recorder, which shows that
    // the forwarder reads the pointer on each call.
    ImportTable.panel_services.pointer = other;
    trigger_key_event(0x10022, 0);
    EXPECT_EQ(other_table_key_events, 1u);
    EXPECT_EQ(services.calls.size(), 1u);

    // Restoring the table that install() left sends calls back to the recorder, so its count rises
    // to 2 while the other counter stays at 1.
    ImportTable.panel_services.pointer = services.table();
    trigger_key_event(0x10157, 0);
    EXPECT_EQ(services.calls.size(), 2u);
    EXPECT_EQ(other_table_key_events, 1u);
}

}  // namespace
