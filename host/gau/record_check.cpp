/*
 * Checks a module's records as the simulator's reader finds them, gathering faults as text instead
 * of stopping at the first. check_records builds a Checker. Its run reads the module through
 * zephel::read_module with a Placement watcher, which throws as soon as a record leaves the
 * module's writable sections. Any HostError from that read becomes the single fault, and nothing
 * else is checked. Otherwise run checks the linkage routines, then each gauge in turn: its
 * standard routines and zero spans, its element list and elements, with their callbacks, failure
 * records and nonlinearity tables, and its mouse rows.
 */
#include "host/gau/record_check.h"

#include <cstdio>
#include <utility>

#include "host/hex.h"
#include "host/model.h"

namespace gau {

namespace {

using zephel::Address;
using zephel::HostError;
using zephel::RecordLayout;

constexpr size_t MAX_WALK = 256;  // rows or entries before a list counts as unterminated

// Appended to zero-span faults on element records, where a stray nonzero word suggests a different
// field alignment.
constexpr const char* PACKED_HINT =
    "; its fields are not at the simulator's offsets (is the record packed to more than 4 bytes?)";

using zephel::hex;

// Stops the reader at the first record that does not lie wholly in the
// module's writable data, before it reads a byte of it.
class Placement final : public zephel::RecordWatcher {
public:
    explicit Placement(const ModuleImage& image) : image_(image) {}

    // A gauge name pointer only needs its first byte inside the image, and may point at read-only
    // data.
    void record(Record type, Address address, uint64_t size, const std::string& what) override {
        if (type == Record::gauge_name) {
            if (!image_.in_image(address, 1)) throw HostError(what + " pointer " + hex(address) + " lies outside the image");
            return;
        }
        if (!image_.in_image(address, size))
            throw HostError(what + " at " + hex(address) + " lies outside the module's image");
        const PeSection* s = image_.section_at(address);
        // The first and last bytes must fall in the same writable section. A 0x20-byte record that
        // starts 0x10 bytes before a section's end fails, even when the next section is writable
        // too.
        if (!s || !s->writable() || s != image_.section_at(address + size - 1))
            throw HostError(what + " at " + image_.describe(address) + " is not in the module's writable data");
    }

private:
    const ModuleImage& image_;
};

// The checks of what the reader found: routine pointers, zero bytes, lists
// of one element.
class Checker {
public:
    Checker(const zephel::Backend& backend, const ModuleImage& image)
        : b_(backend), l_(backend.layout()), image_(image) {}
    std::vector<std::string> faults;

    void run() {
        Placement placement(image_);
        zephel::Module module;
        try {
            module = zephel::read_module(b_, &placement);
        } catch (const HostError& e) {
            // The read did not finish, so no routine, gauge or element is checked after this
            // fault.
            return fault(e.what());
        }
        // Neither linkage routine may be null.
        routine(module.module_init, l_.linkage.module_init, "Linkage", "module init routine", false);
        routine(module.module_deinit, l_.linkage.module_deinit, "Linkage", "module deinit routine", false);
        for (const zephel::Gauge& g : module.gauges) gauge(g);
    }

private:
    const zephel::Backend& b_;
    const RecordLayout& l_;
    const ModuleImage& image_;

    void fault(const std::string& text) { faults.push_back(text); }

    std::string describe(Address address) const { return image_.describe(address); }

    // "gauge \"Compass\"", or "gauge 2" for a gauge without a printable name.
    static std::string label(const zephel::Gauge& g) {
        std::string shown;
        for (char c : g.name) shown += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
        return shown.empty() ? "gauge " + std::to_string(g.index) : "gauge \"" + shown + "\"";
    }

    // Null is reported only when may_be_null is false. A non-null target must lie in the image and
    // in an executable section; in_image is tested first, so section_at only sees addresses inside
    // the image.
    void routine(Address target, uint32_t offset, const std::string& owner, const std::string& field,
                 bool may_be_null) {
        if (target == 0) {
            if (!may_be_null) fault(owner + ": " + field + " is null");
            return;
        }
        const PeSection* s = image_.in_image(target, 1) ? image_.section_at(target) : nullptr;
        if (!s || !s->executable())
            fault(owner + ": " + field + " (offset " + std::to_string(offset) + ") points at " + describe(target) +
                  ", which is not code of the module");
    }

    // Each span of `record` must be zero; one fault per span that is not.
    void zero(Address record, const RecordLayout::Spans& spans, const std::string& owner, const char* hint,
              uint32_t shift = 0) {
        for (RecordLayout::Span span : spans) {
            const uint32_t from = span.from + shift, to = span.to + shift;
            // Reads whole 32-bit words from `from` up to `to`. With span 8..16 and shift 0x40, it
            // reads offsets 0x48 and 0x4C. The message gives the span inclusively, as 72..79.
            for (uint32_t at = from; at < to; at += 4) {
                const uint32_t v = b_.read_u32(record + at);
                if (v == 0) continue;
                fault(owner + ": bytes " + std::to_string(from) + ".." + std::to_string(to - 1) +
                      " must be zero as stored, but offset " + std::to_string(at) + " holds " + hex(v) + hint);
                // Only the first nonzero word of a span is reported.
                break;
            }
        }
    }

    // A list the reader followed past its first element holds more than one.
    bool more_than_one(Address list) const {
        // The list is an array of pointers: a non-null first and second entry means at least two
        // elements.
        return b_.read_pointer(list) != 0 && b_.read_pointer(list + l_.pointer_size) != 0;
    }

    void gauge(const zephel::Gauge& g) {
        const std::string name = label(g);
        const std::string owner = name + " header at " + describe(g.header);
        // The seven standard routines sit at consecutive pointer-sized offsets, and none may be
        // null.
        for (uint32_t i = 0; i < 7; ++i)
            routine(g.routines[i], l_.gauge.routines + i * l_.pointer_size, owner,
                    "standard routine " + std::to_string(i), false);
        zero(g.header, l_.gauge.zero, owner, "");
        // The element list must be present and hold exactly one element.
        if (!g.element_list)
            fault(name + ": the element list pointer is null");
        else if (more_than_one(g.element_list))
            fault(name + ": the element list holds more than one element");
        for (size_t i = 0; i < g.elements.size(); ++i) element(g.elements[i], name + ", element " + std::to_string(i));
        for (size_t i = 0; i < g.mouse_rows.size(); ++i) {
            const std::string row = name + " mouse row " + std::to_string(i);
            // A mouse row may leave its function null. Row i's zero spans start at mouse_table + i
            // * row size.
            routine(g.mouse_rows[i].function, l_.mouse_row.function, row, "mouse function", true);
            zero(g.mouse_table + i * l_.mouse_row.size, l_.mouse_row.zero, row, "");
        }
        // A table longer than MAX_WALK rows is taken as one without its terminating row.
        if (g.mouse_rows.size() > MAX_WALK) fault(name + ": the mouse table has no end");
    }

    // The value callbacks an element of its kind holds: (offset, target).
    std::vector<std::pair<uint32_t, Address>> callbacks(const zephel::Element& e) const {
        // Only icons, moving images and sprites carry value callbacks; other kinds yield none.
        switch (e.kind) {
        case ELEMENT_KIND_ICON: return {{l_.icon.callback, e.callback}};
        case ELEMENT_KIND_MOVING_IMAGE:
            return {{l_.moving_image.callback_x, e.callback_x}, {l_.moving_image.callback_y, e.callback_y}};
        case ELEMENT_KIND_SPRITE:
            return {{l_.sprite.callback_x, e.callback_x},
                    {l_.sprite.callback_y, e.callback_y},
                    {l_.sprite.callback_rotation, e.callback_rotation}};
        default: return {};
        }
    }

    void element(const zephel::Element& e, const std::string& name) {
        const std::string owner = name + " (" + zephel::kind_name(e.kind) + ") at " + describe(e.address);
        zero(e.address, l_.element.zero, owner, PACKED_HINT);
        // Each binding offset from kind_bindings shifts the binding's zero spans to that binding's
        // place in the element.
        for (uint32_t binding : l_.kind_bindings(e.kind)) zero(e.address, l_.binding.zero, owner, PACKED_HINT, binding);
        zero(e.address, l_.kind_zero(e.kind), owner, PACKED_HINT);
        for (auto [offset, target] : callbacks(e)) routine(target, offset, owner, "value callback", true);
        // The list ends with a key-0 record, so failures.size() + 1 records are checked.
        if (e.failure_list)
            for (size_t i = 0; i <= e.failures.size(); ++i)  // the key-0 end too
                zero(e.failure_list + i * l_.failure.size, l_.failure.zero,
                     owner + " failure record " + std::to_string(i), "");
        if (e.kind == ELEMENT_KIND_NEEDLE) {
            // A needle must have between 1 and MAX_WALK nonlinearity entries; otherwise its
            // entries are not checked.
            if (e.table.empty() || e.table.size() > MAX_WALK)
                fault(owner + ": implausible nonlinearity entry count " + std::to_string(e.table.size()));
            else
                for (size_t i = 0; i < e.table.size(); ++i)
                    zero(e.table_address + i * l_.nonlinearity.size, l_.nonlinearity.zero,
                         owner + " nonlinearity entry " + std::to_string(i), "");
        }
        if (e.children && more_than_one(e.children)) fault(owner + ": the children list holds more than one element");
    }
};

}  // namespace

// An empty result means the checks found no fault.
std::vector<std::string> check_records(const zephel::Backend& backend, const ModuleImage& image) {
    Checker c(backend, image);
    c.run();
    return c.faults;
}

}  // namespace gau
