// The simulator's numbers, each under one name: panel-service indices,
// element kinds, draw and mouse flags, mouse-row types, cursor codes, the
// tokens the module reads, the key events it sends and the failure keys it
// binds. Read by the module, the host (and its Win32 host program), the
// aircraft loop and the command line; nothing here depends on a record.
#pragma once

#include <cstdint>

// How often the simulator runs its gauges' update routines, per second.
constexpr double GAUGE_UPDATE_RATE_HZ = 18.0;

// Entries of the panel services table the module calls (index = byte offset / 4).
enum PanelService : int {
    SERVICE_ELEMENT_LIST_QUERY = 24,
    SERVICE_ELEMENT_LIST_INSTALL = 25,
    SERVICE_ELEMENT_LIST_INITIALIZE = 26,
    SERVICE_ELEMENT_LIST_UPDATE = 27,
    SERVICE_ELEMENT_LIST_GENERATE = 28,
    SERVICE_ELEMENT_LIST_PLOT = 29,
    SERVICE_ELEMENT_LIST_KILL = 31,
    SERVICE_TRIGGER_KEY_EVENT = 36,
};
constexpr int PANEL_SERVICE_TABLE_ENTRIES = 40;

// Element kinds (the first field of every element record).
enum ElementKind : uint32_t {
    ELEMENT_KIND_STATIC_IMAGE = 0,
    ELEMENT_KIND_NEEDLE = 1,
    ELEMENT_KIND_SLIDER = 3,
    ELEMENT_KIND_ICON = 4,
    ELEMENT_KIND_MOVING_IMAGE = 5,
    ELEMENT_KIND_SPRITE = 6,
};

// Draw flags of an element.
constexpr uint32_t IMAGE_USE_TRANSPARENCY = 0x01u;  // pure black is not drawn
constexpr uint32_t IMAGE_USE_ERASE = 0x02u;         // restore what lay beneath before redrawing
constexpr uint32_t IMAGE_BILINEAR_COLOR = 0x80u;    // smooth colours when turning or scaling

// Mouse flags of a mouse-table row, and of a call of its mouse function.
constexpr uint32_t MOUSE_LEFTSINGLE = 0x20000000u;   // single click of the left button
constexpr uint32_t MOUSE_RIGHTSINGLE = 0x80000000u;  // single click of the right button
constexpr uint32_t MOUSE_DOWN_REPEAT = 0x00200000u;  // repeated calls while the button is held

// Mouse-table row types.
constexpr uint32_t MOUSE_RECT_EOL = 0u;  // end of table
constexpr uint32_t MOUSE_PARENT_BEGIN = 1u;
constexpr uint32_t MOUSE_CHILD = 2u;
constexpr uint32_t MOUSE_PARENT_END = 3u;

// Cursor codes used on mouse rows.
constexpr int32_t CURSOR_NONE = -1;
constexpr int32_t CURSOR_NORMAL = 0;
constexpr int32_t CURSOR_UPARROW = 1;
constexpr int32_t CURSOR_DOWNARROW = 2;
constexpr int32_t CURSOR_HAND = 5;

// Tokens: the simulation variables the gauges read.
constexpr uint32_t TOKEN_AIRSPEED_KNOTS = 61;
constexpr uint32_t TOKEN_SLIP_BALL = 69;  // -127 to +127, 0 centred
constexpr uint32_t TOKEN_PITCH = 78;      // degrees, nose up positive
constexpr uint32_t TOKEN_BANK = 80;       // degrees, right wing down positive
constexpr uint32_t TOKEN_HEADING = 84;    // degrees
constexpr uint32_t TOKEN_SET_COURSE = 107;  // degrees
constexpr uint32_t TOKEN_FLAP_POSITION = 329;  // 0 up to 16383 down
constexpr uint32_t TOKEN_GEAR_POSITION = 331;  // 0 up to 16383 down
constexpr uint32_t TOKEN_HEIGHT_ABOVE_GROUND = 614;  // metres

// The full travel of the gear and flap positions.
constexpr double POSITION_FULLY_DOWN = 16383.0;

// Key events the gauges send.
constexpr uint32_t KEY_GEAR_TOGGLE = 0x10022;
constexpr uint32_t KEY_FLAPS_EXTEND_NOTCH = 0x100DE;   // the flap lever's Aus button
constexpr uint32_t KEY_FLAPS_RETRACT_NOTCH = 0x100DF;  // the flap lever's Ein button
constexpr uint32_t KEY_COURSE_UP = 0x10157;    // set course +1 degree
constexpr uint32_t KEY_COURSE_DOWN = 0x10158;  // set course -1 degree
constexpr uint32_t KEY_SLATS_DEPLOY = 0x10210;   // parameter 1
constexpr uint32_t KEY_SLATS_RETRACT = 0x10211;  // parameter 0

// Failure keys the gauges bind.
constexpr uint32_t FAILURE_KEY_AIRSPEED = 6;
constexpr uint32_t FAILURE_KEY_ALTIMETER = 7;
constexpr uint32_t FAILURE_KEY_ATTITUDE = 8;
constexpr uint32_t FAILURE_KEY_COMPASS = 12;
constexpr uint32_t FAILURE_KEY_GAUGES = 20;  // all the instruments, the undercarriage lever too
