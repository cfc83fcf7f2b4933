// Record types, flags and constants of the simulator's panel system.
//
// The simulator reads these records in place and writes its own working state
// into the fields marked "host". That is why no record here is const: the
// module fills the module-owned fields at build time and never writes a record
// afterwards, but the memory has to stay writable for the simulator.
//
// In the 32-bit Windows build every record has the simulator's byte layout:
// packed to 4 bytes (a double directly after a 32-bit field gets no padding).
// The 32-bit build compares every offset and size the simulator reads with the
// layout the workbench writes down by field name (host/record_layout_check.cpp).
// The native 64-bit build, used by the tests and the workbench, keeps the same
// fields in the same order with its own pointer width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/simulator.h"

#if defined(_WIN32) && !defined(_WIN64)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif

#define GAUGE_HEADER_VERSION_FS700 700u

#pragma pack(push, 4)

struct GAUGEHDR;
struct ELEMENT_HEADER;

struct PIXPOINT {
    int32_t x;
    int32_t y;
};

struct PIXBOX {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Value callback: gets its element, returns the value used in place of the token's.
using VALUE_CALLBACK = double(GAUGE_CALL*)(ELEMENT_HEADER* element);
// Mouse function: gets the click point and the mouse flags, returns 1.
using MOUSE_FUNCTION = int32_t(GAUGE_CALL*)(PIXPOINT* point, uint32_t mouse_flags);
using GAUGE_ROUTINE = void(GAUGE_CALL*)();
using GAUGE_ROUTINE_ARG = void(GAUGE_CALL*)(uint32_t argument);
using MODULE_ROUTINE = void(GAUGE_CALL*)();

// Token binding: the module sets the token; the simulator keeps the rest.
struct MODULE_VAR {
    uint32_t token;             // 0 = no token
    void* variable = nullptr;   // host
    uint32_t variable_type = 0; // host
    double value = 0.0;         // host: current value, refreshed before use
    double previous_value = 0.0;  // host
};

struct NONLINEARITY {
    PIXPOINT point;        // a point on the background the needle points at
    double value;          // the value at which it points there
    double degrees = 0.0;  // host
};

struct FAILURE_RECORD {
    uint32_t key;             // simulator failure number; 0 ends the list
    uint32_t action;          // what the simulator does to the element
    void* reserved = nullptr;
};

// The first fields of every element record.
struct ELEMENT_HEADER {
    uint32_t kind;
    uint32_t bitmap;
    PIXPOINT position;
    PIXPOINT previous_position = {};   // host
    PIXPOINT offset;
    GAUGEHDR* gauge;
    ELEMENT_HEADER* previous_element = nullptr;  // host
    ELEMENT_HEADER** children;          // null-terminated element list, or null
    FAILURE_RECORD* failures;           // key-0-terminated list, or null
    uint32_t draw_flags;
    uint32_t instrumentation_flags = 0;
    uint32_t reserved = 0;
};

struct ELEMENT_STATIC_IMAGE {
    ELEMENT_HEADER header;
    uint32_t host[9] = {};
};

struct ELEMENT_NEEDLE {
    ELEMENT_HEADER header;
    MODULE_VAR source;
    void* host_callback = nullptr;
    void* host_source = nullptr;
    PIXPOINT host_point = {};
    void* host_a = nullptr;
    void* host_b = nullptr;
    NONLINEARITY* nonlinearity;
    uint32_t entry_count;
    int32_t turn_limit;  // degrees per tick at most; 0 = no limit
    uint32_t host[28] = {};
};

struct ELEMENT_SLIDER {
    ELEMENT_HEADER header;
    MODULE_VAR source_x;
    void* host_x = nullptr;
    double scale_x;
    void* host_between = nullptr;
    MODULE_VAR source_y;
    void* host_y = nullptr;
    double scale_y;
    uint32_t host[12] = {};
};

struct ELEMENT_ICON {
    ELEMENT_HEADER header;
    MODULE_VAR source;
    void* host_source = nullptr;
    int32_t icon_mode;
    uint32_t host_mode = 0;
    double scale;
    int32_t offset;
    int32_t picture_count;
    uint32_t host[4] = {};
    VALUE_CALLBACK callback;
    uint32_t host_tail = 0;
};

struct ELEMENT_MOVING_IMAGE {
    ELEMENT_HEADER header;
    MODULE_VAR source_x;
    void* host_x = nullptr;
    double min_x;
    double max_x;
    void* host_between = nullptr;
    MODULE_VAR source_y;
    void* host_y = nullptr;
    double min_y;
    double max_y;
    uint32_t host[21] = {};
    VALUE_CALLBACK callback_x;
    VALUE_CALLBACK callback_y;
    uint32_t host_tail[4] = {};
};

struct ELEMENT_SPRITE {
    ELEMENT_HEADER header;
    MODULE_VAR source_x;
    void* host_x = nullptr;
    double scale_x;
    MODULE_VAR source_y;
    void* host_y = nullptr;
    double scale_y;
    MODULE_VAR source_rotation;
    void* host_rotation = nullptr;
    double scale_rotation;
    float texture_scale_x;  // texture pixels per background pixel
    float texture_scale_y;
    uint32_t host[32] = {};
    VALUE_CALLBACK callback_x;
    VALUE_CALLBACK callback_y;
    VALUE_CALLBACK callback_rotation;
    uint32_t host_tail[6] = {};
};

struct MOUSERECT {
    uint32_t row_type;
    PIXBOX box;
    int32_t cursor;
    uint32_t help_id;
    uint32_t mouse_flags;
    uint32_t event;
    MOUSE_FUNCTION function;
    void* host_data = nullptr;
};

struct GAUGEHDR {
    uint32_t version;
    const char* name;
    ELEMENT_HEADER** elements;
    GAUGE_ROUTINE query;
    GAUGE_ROUTINE_ARG install;
    GAUGE_ROUTINE initialize;
    GAUGE_ROUTINE update;
    GAUGE_ROUTINE_ARG generate;
    GAUGE_ROUTINE draw;
    GAUGE_ROUTINE kill;
    uint32_t reserved = 0;
    uint32_t default_size_mm;
    uint32_t zero_48[8] = {};  // further size fields, reserved, host position
    MOUSERECT* mouse_table;
    void* gauge_callback = nullptr;
    uint32_t user_data = 0;
    const char* parameters = nullptr;
    const char* usage = nullptr;
    uint32_t zero_100[38] = {};  // reserved and host fields
};

// Gauge table of the module: nine headers and a null.
constexpr int GAUGE_COUNT = 9;

struct GAUGESLINKAGE {
    uint32_t module_id;
    MODULE_ROUTINE module_init;
    MODULE_ROUTINE module_deinit;
    uint32_t flags;
    uint32_t priority;
    uint32_t version;
    GAUGEHDR* gauges[GAUGE_COUNT + 1];
};

struct IMPORT_ENTRY {
    uint32_t id;
    void* pointer;
};

// The simulator writes its panel services table's address into entry 0.
struct IMPORT_TABLE {
    IMPORT_ENTRY panel_services;  // id 0x0F
    IMPORT_ENTRY end;             // id 0, null
};

#pragma pack(pop)

constexpr uint32_t IMPORT_ID_PANELS = 0x0000000Fu;
constexpr uint32_t LINKAGE_MODULE_ID = 0x00000013u;
