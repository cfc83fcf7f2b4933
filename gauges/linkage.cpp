// Linkage: the module's gauge table, in the simulator's order, then the null
// that ends it. Position 0 matters: the standard routines act on its root
// element.
#include "frame/module.h"
#include "gauges/gauges.h"

GAUGESLINKAGE Linkage = {  // C linkage, as frame/module.h declares it
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_routine,
    .module_deinit = module_routine,
    .flags = 0,
    .priority = 0,
    .version = 0,
    .gauges =
        {
            &autoslat_control_header,
            &artificial_horizon_header,
            &undercarriage_lever_header,
            &flap_lever_header,
            &gearflap_placard_header,
            &airspeed_indicator_header,
            &radio_altimeter_header,
            &compass_header,
            &heading_indicator_header,
            nullptr,
        },
};
