// The key events a gauge sends, found the way a tester would: clicking each
// child row and evaluating each value callback over a spread of values.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/host.h"

namespace zephel {

// (event, parameter) pairs, each once, in order. Leaves the host's key-event
// log empty; the bindings the callbacks read keep the last value tried.
std::vector<std::pair<uint32_t, uint32_t>> probe_key_events(Host& host, const Gauge& gauge);

}  // namespace zephel
