// Reading the module's records into the host's model, through the backend.
#include "host/model.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <set>

#include "host/hex.h"
#include "host/windows_text.h"

namespace zephel {
namespace {

// Bounds no sane module reaches; they keep a corrupt record from running away.
constexpr size_t kMaxGauges = 256;
// Also caps the elements of a whole gauge and the depth of its tree, not only one list's length.
constexpr size_t kMaxElements = 256;
constexpr size_t kMaxTableEntries = 1024;
constexpr size_t kMaxFailures = 256;
constexpr size_t kMaxMouseRows = 1024;
constexpr size_t kMaxNameLength = 256;

// A gauge as messages name it: its name with only printable ASCII, one '?'
// for any other character (the name is UTF-8), or its position when the
// name is empty.
std::string who(const Gauge& g) {
    // Continuation bytes (10xxxxxx) are skipped, so each multi-byte UTF-8 character yields one
    // '?'; for example "Ä" (C3 84) shows as "?", because its lead byte falls outside 0x20..0x7E.
    std::string shown;
    for (char c : g.name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    // An empty result, as for an empty name, falls back to the table position: "gauge 3 (no
    // name)".
    return shown.empty() ? "gauge " + std::to_string(g.index) + " (no name)" : "gauge \"" + shown + "\"";
}

using Record = RecordWatcher::Record;

// Walks the records through a borrowed backend and layout, so it must not outlive either. Each
// record is announced to the watcher before any of its bytes is read.
class Reader {
public:
    Reader(const Backend& b, RecordWatcher* watcher) : b_(b), l_(b.layout()), watcher_(watcher) {}

    Module module() {
        Module m;
        const Address linkage = b_.linkage_address();
        // The watched span runs from Linkage's start up to its gauge table, which is watched slot
        // by slot below.
        watch(Record::linkage, linkage, l_.linkage.gauges, [] { return std::string("Linkage"); });
        m.module_id = b_.read_u32(linkage + l_.linkage.module_id);
        m.module_init = b_.read_pointer(linkage + l_.linkage.module_init);
        m.module_deinit = b_.read_pointer(linkage + l_.linkage.module_deinit);
        for (size_t i = 0;; ++i) {
            // Slots 0 to 255 are read, and the null must be among them, so at most 255 gauges are
            // accepted.
            if (i >= kMaxGauges) throw HostError("Linkage: gauge table has no terminating null");
            const Address slot = linkage + l_.linkage.gauges + i * l_.pointer_size;
            watch(Record::gauge_slot, slot, l_.pointer_size, [] { return std::string("Linkage's gauge table"); });
            const Address header = b_.read_pointer(slot);
            // A null slot ends the table; the slot number becomes Gauge::index.
            if (!header) break;
            m.gauges.push_back(gauge(header, static_cast<int>(i)));
        }
        return m;
    }

private:
    Gauge gauge(Address header, int index) {
        Gauge g;
        g.header = header;
        g.index = index;
        // Capturing by reference is sound: watch calls the lambda before it returns, if it calls
        // it at all.
        watch(Record::gauge_header, header, l_.gauge.size, [&] { return "gauge " + std::to_string(index) + " header"; });
        g.version = b_.read_u32(header + l_.gauge.version);
        const Address name = b_.read_pointer(header + l_.gauge.name);
        if (!name) throw HostError("gauge " + std::to_string(index) + " has no name");
        // Only the first byte is announced, because the name's length is unknown until
        // read_cstring stops at its terminator or at kMaxNameLength.
        watch(Record::gauge_name, name, 1, [&] { return "gauge " + std::to_string(index) + " name"; });
        g.name = cp1252_to_utf8(b_.read_cstring(name, kMaxNameLength));
        g.default_size_mm = b_.read_u32(header + l_.gauge.default_size);
        // Seven routine pointers lie back to back; a null one is stored as 0.
        for (int r = 0; r < 7; ++r) g.routines[r] = b_.read_pointer(header + l_.gauge.routines + r * l_.pointer_size);

        // The element tree, depth first: each element, then its children.
        const Address list = b_.read_pointer(header + l_.gauge.elements);
        // One set serves the whole tree, so an element that appears twice anywhere in it,
        // including a list leading back to an ancestor, is refused rather than read forever.
        std::set<Address> seen;
        g.element_list = list;
        if (list) element_list(g, list, who(g) + " element list", seen, 0);

        const Address mouse = b_.read_pointer(header + l_.gauge.mouse_table);
        g.mouse_table = mouse;
        if (mouse) {
            for (size_t i = 0;; ++i) {
                if (i >= kMaxMouseRows) throw HostError(who(g) + ": mouse table has no end row");
                const Address at = mouse + i * l_.mouse_row.size;
                watch(Record::mouse_row, at, l_.mouse_row.size, [&] { return who(g) + " mouse row " + std::to_string(i); });
                const MouseRow row = mouse_row(at);
                g.mouse_rows.push_back(row);
                // The first parent-begin row with a nonzero help ID sets the gauge's; a zero help
                // ID lets a later parent row set it instead.
                if (row.type == MOUSE_PARENT_BEGIN && g.help_id == 0) g.help_id = row.help_id;
                // The end row is pushed before the loop stops, so a read table's rows end with it.
                if (row.type == MOUSE_RECT_EOL) break;
            }
        }
        return g;
    }

    // `what` names the list for messages.
    void element_list(Gauge& g, Address list, const std::string& what, std::set<Address>& seen, int depth) {
        // Depth counts nested children lists; the root list is depth 0.
        if (depth > static_cast<int>(kMaxElements)) throw HostError(who(g) + ": element tree too deep");
        for (size_t i = 0;; ++i) {
            if (i >= kMaxElements) throw HostError(who(g) + ": element list has no terminating null");
            const Address slot = list + i * l_.pointer_size;
            watch(Record::element_slot, slot, l_.pointer_size, [&] { return what; });
            const Address e = b_.read_pointer(slot);
            if (!e) break;
            // This check comes before the element is read, so a repeated pointer costs no record
            // reads.
            if (!seen.insert(e).second) throw HostError(who(g) + ": element " + hex(e) + " appears twice in its tree");
            // The cap covers the whole gauge, all lists together: the 257th element throws even if
            // every list is short.
            if (g.elements.size() >= kMaxElements) throw HostError(who(g) + ": too many elements");
            const size_t index = g.elements.size();
            // Pushing before descending gives preorder (a parent, its whole subtree, then its next
            // sibling), which is the drawing order. index was taken before the push, so it names
            // the element just added.
            g.elements.push_back(element(g, e));
            if (const Address children = g.elements.back().children)
                element_list(g, children, element_name(g, index) + " children list", seen, depth + 1);
        }
    }

    // "gauge \"Compass\", element 2 (needle)", once the element is read.
    std::string element_name(const Gauge& g, size_t index) const {
        // Reads the stored kind, so it is valid only after the element at index has been pushed.
        return who(g) + ", element " + std::to_string(index) + " (" + kind_name(g.elements[index].kind) + ")";
    }

    // The value address is computed, not read; only the token comes from the module.
    Binding binding(Address a) { return Binding{a, a + l_.binding.value, b_.read_u32(a + l_.binding.token)}; }

    Element element(const Gauge& g, Address a) {
        Element e;
        e.address = a;
        const size_t index = g.elements.size();
        // The common header is announced first, because its kind field decides how large the whole
        // record is.
        watch(Record::element, a, l_.element.size, [&] { return who(g) + " element " + std::to_string(index); });
        const uint32_t kind = b_.read_u32(a + l_.element.kind);
        // When the layout gives a size for this kind, the whole record is announced again before
        // any kind-specific field is read.
        if (const uint32_t size = l_.kind_size(kind))
            watch(Record::element, a, size, [&] {
                return who(g) + ", element " + std::to_string(index) + " (" +
                       kind_name(static_cast<ElementKind>(kind)) + ")";
            });
        e.bitmap = b_.read_u32(a + l_.element.bitmap);
        e.position_x = b_.read_i32(a + l_.element.position_x);
        e.position_y = b_.read_i32(a + l_.element.position_y);
        e.offset_x = b_.read_i32(a + l_.element.offset_x);
        e.offset_y = b_.read_i32(a + l_.element.offset_y);
        e.draw_flags = b_.read_u32(a + l_.element.draw_flags);
        e.children = b_.read_pointer(a + l_.element.children);
        // A failure list may be shared, so each element that shares it reads and stores its own
        // copy of the entries.
        e.failure_list = b_.read_pointer(a + l_.element.failures);
        if (e.failure_list) {
            for (size_t i = 0;; ++i) {
                // Entries are contiguous and end at the first key 0, which is not stored; that key
                // must come within 256 entries.
                if (i >= kMaxFailures) throw HostError(who(g) + ": failure list has no key-0 end");
                const Address f = e.failure_list + i * l_.failure.size;
                watch(Record::failure, f, l_.failure.size,
                      [&] { return who(g) + " element " + std::to_string(index) + " failure list"; });
                const FailureEntry entry{b_.read_u32(f + l_.failure.key), b_.read_u32(f + l_.failure.action)};
                if (entry.key == 0) break;
                e.failures.push_back(entry);
            }
        }
        // The common fields above are read before the kind is judged; any kind not listed here
        // throws in the default case.
        switch (kind) {
        case ELEMENT_KIND_STATIC_IMAGE:
            e.kind = ELEMENT_KIND_STATIC_IMAGE;
            break;
        case ELEMENT_KIND_NEEDLE: {
            e.kind = ELEMENT_KIND_NEEDLE;
            e.source = binding(a + l_.needle.source);
            const Address table = b_.read_pointer(a + l_.needle.table);
            const uint32_t count = b_.read_u32(a + l_.needle.entry_count);
            // The count is checked before anything is watched or read; a count of 2000, for
            // example, throws here.
            if (count > kMaxTableEntries) throw HostError(who(g) + ": needle table of " + std::to_string(count) + " entries");
            // A table with no entries may have a null or a non-null address; only entries without
            // a table are refused.
            if (count && !table) throw HostError(who(g) + ": needle has entries but no table");
            e.table_address = table;
            // The whole table is announced once, with its size widened to 64 bits: 3 entries of 16
            // bytes make 48 bytes.
            if (count)
                watch(Record::nonlinearity_table, table, uint64_t{count} * l_.nonlinearity.size,
                      [&] { return who(g) + ", element " + std::to_string(index) + " (needle) nonlinearity table"; });
            for (uint32_t i = 0; i < count; ++i) {
                const Address n = table + i * l_.nonlinearity.size;
                e.table.push_back({b_.read_i32(n + l_.nonlinearity.x), b_.read_i32(n + l_.nonlinearity.y),
                                   b_.read_f64(n + l_.nonlinearity.value)});
            }
            e.turn_limit = b_.read_i32(a + l_.needle.turn_limit);
            break;
        }
        case ELEMENT_KIND_SLIDER:
            e.kind = ELEMENT_KIND_SLIDER;
            e.source_x = binding(a + l_.slider.source_x);
            e.scale_x = b_.read_f64(a + l_.slider.scale_x);
            e.source_y = binding(a + l_.slider.source_y);
            e.scale_y = b_.read_f64(a + l_.slider.scale_y);
            break;
        case ELEMENT_KIND_ICON:
            e.kind = ELEMENT_KIND_ICON;
            e.source = binding(a + l_.icon.source);
            e.icon_mode = b_.read_i32(a + l_.icon.icon_mode);
            e.icon_scale = b_.read_f64(a + l_.icon.scale);
            e.icon_offset = b_.read_i32(a + l_.icon.offset);
            e.picture_count = b_.read_i32(a + l_.icon.picture_count);
            e.callback = b_.read_pointer(a + l_.icon.callback);
            break;
        case ELEMENT_KIND_MOVING_IMAGE:
            e.kind = ELEMENT_KIND_MOVING_IMAGE;
            e.source_x = binding(a + l_.moving_image.source_x);
            e.min_x = b_.read_f64(a + l_.moving_image.min_x);
            e.max_x = b_.read_f64(a + l_.moving_image.max_x);
            e.source_y = binding(a + l_.moving_image.source_y);
            e.min_y = b_.read_f64(a + l_.moving_image.min_y);
            e.max_y = b_.read_f64(a + l_.moving_image.max_y);
            e.callback_x = b_.read_pointer(a + l_.moving_image.callback_x);
            e.callback_y = b_.read_pointer(a + l_.moving_image.callback_y);
            break;
        case ELEMENT_KIND_SPRITE:
            e.kind = ELEMENT_KIND_SPRITE;
            e.source_x = binding(a + l_.sprite.source_x);
            e.scale_x = b_.read_f64(a + l_.sprite.scale_x);
            e.source_y = binding(a + l_.sprite.source_y);
            e.scale_y = b_.read_f64(a + l_.sprite.scale_y);
            e.source_rotation = binding(a + l_.sprite.source_rotation);
            e.scale_rotation = b_.read_f64(a + l_.sprite.scale_rotation);
            e.texture_scale_x = b_.read_f32(a + l_.sprite.texture_scale_x);
            e.texture_scale_y = b_.read_f32(a + l_.sprite.texture_scale_y);
            e.callback_x = b_.read_pointer(a + l_.sprite.callback_x);
            e.callback_y = b_.read_pointer(a + l_.sprite.callback_y);
            e.callback_rotation = b_.read_pointer(a + l_.sprite.callback_rotation);
            break;
        default:
            // The address, not the index, names the element here, because element_name needs a
            // kind that this read rejects.
            throw HostError(who(g) + ": element " + hex(a) + " has unknown kind " + std::to_string(kind));
        }
        return e;
    }

    // Reads one row's fields only; the caller announces the row and decides where the table ends.
    MouseRow mouse_row(Address r) {
        MouseRow row;
        row.type = b_.read_u32(r + l_.mouse_row.row_type);
        row.x = b_.read_i32(r + l_.mouse_row.box_x);
        row.y = b_.read_i32(r + l_.mouse_row.box_y);
        row.width = b_.read_i32(r + l_.mouse_row.box_width);
        row.height = b_.read_i32(r + l_.mouse_row.box_height);
        row.cursor = b_.read_i32(r + l_.mouse_row.cursor);
        row.help_id = b_.read_u32(r + l_.mouse_row.help_id);
        row.flags = b_.read_u32(r + l_.mouse_row.mouse_flags);
        row.event = b_.read_u32(r + l_.mouse_row.event);
        row.function = b_.read_pointer(r + l_.mouse_row.function);
        return row;
    }

    // Tells the watcher, if any, of a record; `what` is only worked out then.
    template <typename Name>
    void watch(Record type, Address address, uint64_t size, const Name& what) {
        // The name is built only when a watcher will receive it, so a read without a watcher
        // builds no message strings.
        if (watcher_) watcher_->record(type, address, size, what());
    }

    const Backend& b_;
    const RecordLayout& l_;
    RecordWatcher* watcher_;
};

}  // namespace

// The trailing return serves values outside the enum.
const char* kind_name(ElementKind kind) {
    switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE: return "static image";
    case ELEMENT_KIND_NEEDLE: return "needle";
    case ELEMENT_KIND_SLIDER: return "slider";
    case ELEMENT_KIND_ICON: return "icon";
    case ELEMENT_KIND_MOVING_IMAGE: return "moving image";
    case ELEMENT_KIND_SPRITE: return "sprite";
    }
    return "unknown";
}

// The pointers point into mouse_rows and stay valid only while that vector is neither resized nor
// destroyed with its gauge.
std::vector<const MouseRow*> Gauge::child_rows() const {
    std::vector<const MouseRow*> rows;
    for (const MouseRow& r : mouse_rows)
        if (r.type == MOUSE_CHILD) rows.push_back(&r);
    return rows;
}

// Elements are visited in drawing order, and each element's bindings as source, x, y, rotation; a
// token that is unbound or already listed is skipped.
std::vector<uint32_t> Gauge::tokens() const {
    std::vector<uint32_t> out;
    for (const Element& e : elements)
        for (const Binding* b : {&e.source, &e.source_x, &e.source_y, &e.source_rotation})
            if (b->bound() && std::find(out.begin(), out.end(), b->token) == out.end()) out.push_back(b->token);
    return out;
}

// Keys come in first-seen order, each once, even when elements share a failure list and so hold
// the same entries.
std::vector<uint32_t> Gauge::failure_keys() const {
    std::vector<uint32_t> out;
    for (const Element& e : elements)
        for (const FailureEntry& f : e.failures)
            if (std::find(out.begin(), out.end(), f.key) == out.end()) out.push_back(f.key);
    return out;
}

// Compares UTF-8 names byte for byte; when names repeat, the first in table order wins.
const Gauge* Module::find(std::string_view name) const {
    for (const Gauge& g : gauges)
        if (g.name == name) return &g;
    return nullptr;
}

const Gauge& Module::gauge(std::string_view name) const {
    if (const Gauge* g = find(name)) return *g;
    std::string valid;
    // Builds a quoted, comma-separated list such as "Compass", "Clock"; a module with no gauges
    // leaves it empty.
    for (const Gauge& g : gauges) valid += (valid.empty() ? "\"" : ", \"") + g.name + "\"";
    throw HostError("unknown gauge \"" + std::string(name) + "\"; the module has " + valid);
}

// The Reader lives only for this one expression.
Module read_module(const Backend& backend, RecordWatcher* watcher) { return Reader(backend, watcher).module(); }

}  // namespace zephel
