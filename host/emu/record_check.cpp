/*
 * Walks every record reachable from the module's exported Linkage record and collects one fault
 * line per broken layout rule, reading memory only through ModuleMemory. run checks Linkage and
 * its init and deinit routines, then follows its zero-terminated gauge table. Each gauge header
 * leads to its element list, the element chain through children lists, each element's failure
 * list, the needle's nonlinearity table, and the gauge's mouse table. data, routine and zero are
 * the checks every walker uses. A walk stops at the first record that fails data.
 */
#include "host/emu/record_check.h"

#include <cstdio>
#include <initializer_list>
#include <set>

namespace emu {

namespace {

// Each walk counts its steps against this limit, so a cycle or a runaway table ends with a fault
// instead of looping.
constexpr int MAX_WALK = 256;  // gauges, elements, rows or entries before a list counts as unterminated

// Both ends are multiples of 4 in every use here, because zero reads whole words from `from`
// onwards.
struct Range {
    uint32_t from, to;  // bytes [from, to) of the record
};

// size is what data checks from the element's start; each binding offset b makes bytes b+4..b+27
// host-owned; each routine offset is a value callback that may be null. Example: the needle's
// binding at 60 covers 64..87, so together with its ranges only 60..63 and 112..123 are left to
// the module.
struct KindLayout {
    const char* name;
    uint32_t size;
    std::vector<uint32_t> bindings;   // token bindings: bytes 4..27 of each are host-owned
    std::vector<Range> host;          // further host-owned bytes
    std::vector<uint32_t> routines;   // value callback fields
};

// The simulator's element kinds; the header's own host bytes (previous
// position, previous element) come on top of these.
const KindLayout* kind_layout(uint32_t kind) {
    // Function-local statics, so the vectors are built once and the returned pointers stay valid
    // for the rest of the program.
    static const KindLayout STATIC_IMAGE{"static image", 96, {}, {{60, 96}}, {}};
    static const KindLayout NEEDLE{"needle", 236, {60}, {{88, 112}, {124, 236}}, {}};
    static const KindLayout SLIDER{"slider", 192, {60, 104}, {{88, 92}, {100, 104}, {132, 136}, {144, 192}}, {}};
    static const KindLayout ICON{"icon", 140, {60}, {{88, 92}, {96, 100}, {116, 132}, {136, 140}}, {132}};
    static const KindLayout MOVING_IMAGE{
        "moving image", 268, {60, 112}, {{88, 92}, {108, 112}, {140, 144}, {160, 244}, {252, 268}}, {244, 248}};
    static const KindLayout SPRITE{"sprite", 352, {60, 100, 140},
                                   {{88, 92}, {128, 132}, {168, 172}, {188, 316}, {328, 352}}, {316, 320, 324}};
    // Kind 2 and anything above 6 have no layout; element_chain reports such an element as an
    // unknown kind and stops that chain.
    switch (kind) {
        case 0: return &STATIC_IMAGE;
        case 1: return &NEEDLE;
        case 3: return &SLIDER;
        case 4: return &ICON;
        case 5: return &MOVING_IMAGE;
        case 6: return &SPRITE;
        default: return nullptr;
    }
}

// One Checker serves one walk: faults gathers messages in the order they are met, and seen_ holds
// elements across all gauges.
class Checker {
public:
    explicit Checker(const ModuleMemory& m) : m_(m) {}
    std::vector<std::string> faults;

    // Gauge slots start at Linkage+24, so gauge 3's header pointer is at Linkage+36. The first
    // slot lies inside the 28 bytes already checked, and every later slot is checked before it is
    // read. A zero slot ends the table, and a 257th slot or an unwritable one ends it with a
    // fault.
    void run() {
        const uint32_t linkage = m_.export_address("Linkage");
        if (!data(linkage, 28, "Linkage")) return;
        routine(linkage, 4, "Linkage", "module init routine", false);
        routine(linkage, 8, "Linkage", "module deinit routine", false);
        for (int i = 0;; ++i) {
            const uint32_t slot = linkage + 24 + 4 * static_cast<uint32_t>(i);
            if (i >= MAX_WALK || !data(slot, 4, "Linkage's gauge table")) return fault("Linkage's gauge table has no end");
            const uint32_t header = m_.read_u32(slot);
            if (header == 0) break;
            gauge(header, i);
        }
    }

private:
    const ModuleMemory& m_;
    // Element addresses already checked in any gauge. Meeting one again ends that chain without a
    // fault, which also breaks cycles.
    std::set<uint32_t> seen_;

    void fault(const std::string& text) { faults.push_back(text); }

    static std::string hex(uint32_t v) {
        char t[16];
        std::snprintf(t, sizeof t, "0x%x", v);
        return t;
    }

    // A record must lie wholly in a writable section of the image.
    bool data(uint32_t address, uint32_t size, const std::string& what) {
        // Both the first and the last byte are tested, so a record that runs past the image's end
        // fails here.
        if (!m_.in_image(address) || !m_.in_image(address + size - 1)) {
            fault(what + " at " + hex(address) + " lies outside the module's image");
            return false;
        }
        const PeSection* s = m_.section_at(address - m_.base());
        // The end is measured against the section holding the start, so a record straddling two
        // sections is refused even if both are writable.
        if (!s || !s->writable() || address + size - m_.base() > s->rva + s->virtual_size) {
            fault(what + " at " + m_.describe(address) + " is not in the module's writable data");
            return false;
        }
        return true;
    }

    // Null passes only when may_be_null. Any other value must fall in an executable section of the
    // image.
    void routine(uint32_t record, uint32_t offset, const std::string& owner, const std::string& field, bool may_be_null) {
        const uint32_t target = m_.read_u32(record + offset);
        if (target == 0) {
            if (!may_be_null) fault(owner + ": " + field + " is null");
            return;
        }
        const PeSection* s = m_.in_image(target) ? m_.section_at(target - m_.base()) : nullptr;
        if (!s || !s->executable())
            fault(owner + ": " + field + " (offset " + std::to_string(offset) + ") points at " + m_.describe(target) +
                  ", which is not code of the module");
    }

    // Reads 32-bit words from r.from and reports only the first nonzero one, so each range yields
    // at most one fault; {88, 92} reads just offset 88.
    void zero(uint32_t record, Range r, const std::string& owner, const char* hint) {
        for (uint32_t at = r.from; at < r.to; at += 4) {
            const uint32_t v = m_.read_u32(record + at);
            if (v != 0) {
                fault(owner + ": bytes " + std::to_string(r.from) + ".." + std::to_string(r.to - 1) +
                      " must be zero as stored, but offset " + std::to_string(at) + " holds " + hex(v) + hint);
                return;
            }
        }
    }

    void gauge(uint32_t header, int index) {
        const std::string at = "gauge " + std::to_string(index);
        // The 252-byte header holds the name pointer at 4, the element list at 8, seven non-null
        // routines at 12..39, host bytes elsewhere, and the mouse table at 80.
        if (!data(header, 252, at + " header")) return;
        const uint32_t name_ptr = m_.read_u32(header + 4);
        std::string name = std::to_string(index);  // "gauge 2" until its name is known
        if (!m_.in_image(name_ptr)) {
            fault(at + ": name pointer " + hex(name_ptr) + " lies outside the image");
        } else {
            std::string shown;
            // Non-printable bytes and double quotes become '?', so the quoted name stays on one
            // line with balanced quotes.
            for (char c : m_.read_cstr(name_ptr)) shown += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
            if (!shown.empty()) name = "\"" + shown + "\"";
        }
        const std::string owner = "gauge " + name + " header at " + m_.describe(header);
        for (uint32_t i = 0; i < 7; ++i) routine(header, 12 + 4 * i, owner, "standard routine " + std::to_string(i), false);
        for (Range r : {Range{40, 44}, Range{48, 80}, Range{84, 252}}) zero(header, r, owner, "");
        const uint32_t list = m_.read_u32(header + 8);
        // The list is two words: the element and a second word that must be zero. The chain is
        // still walked when the second word is set.
        if (data(list, 8, "gauge " + name + " element list")) {
            if (m_.read_u32(list + 4) != 0) fault("gauge " + name + ": the element list holds more than one element");
            element_chain(m_.read_u32(list), name);
        }
        const uint32_t mouse = m_.read_u32(header + 80);
        if (mouse != 0) mouse_rows(mouse, name);
    }

    // Each children list may name one child, which becomes the next element, so i counts depth.
    // The 60-byte common part is checked before the kind at offset 0 is read, and the kind's full
    // size after.
    void element_chain(uint32_t element, const std::string& gauge_name) {
        for (int i = 0; element != 0; ++i) {
            // The limit is tested first, so a 257th element is a fault; a repeat, in this gauge or
            // an earlier one, ends the chain silently.
            if (i >= MAX_WALK || !seen_.insert(element).second) {
                if (i >= MAX_WALK) fault("gauge " + gauge_name + ": the element tree has no end");
                return;
            }
            if (!data(element, 60, "gauge " + gauge_name + " element " + std::to_string(i))) return;
            const uint32_t kind = m_.read_u32(element);
            const KindLayout* k = kind_layout(kind);
            const std::string owner = "gauge " + gauge_name + ", element " + std::to_string(i) + " (" +
                                      (k ? k->name : "kind " + std::to_string(kind)) + ") at " + m_.describe(element);
            if (!k) return fault(owner + ": unknown element kind");
            if (!data(element, k->size, owner)) return;
            const char* hint = "; its fields are not at the simulator's offsets (is the record packed to more than 4 bytes?)";
            zero(element, {16, 24}, owner, hint);
            zero(element, {36, 40}, owner, hint);
            for (uint32_t b : k->bindings) zero(element, {b + 4, b + 28}, owner, hint);
            for (Range r : k->host) zero(element, r, owner, hint);
            for (uint32_t r : k->routines) routine(element, r, owner, "value callback", true);
            // A nonzero word at 44 leads to the failure list and one at 40 to the children list.
            const uint32_t failures = m_.read_u32(element + 44);
            if (failures) failure_list(failures, owner);
            if (kind == 1) nonlinearity(element, owner);
            const uint32_t children = m_.read_u32(element + 40);
            if (children == 0) return;
            if (!data(children, 8, owner + " children list")) return;
            if (m_.read_u32(children + 4) != 0) fault(owner + ": the children list holds more than one element");
            element = m_.read_u32(children);
        }
    }

    void failure_list(uint32_t list, const std::string& owner) {
        // Records are 12 contiguous bytes, and bytes 8..11 of each must be zero, the terminator
        // included. A record whose first word is zero ends the list. An unwritable record yields
        // both data's fault and a no-end fault.
        for (int i = 0;; ++i, list += 12) {
            if (i >= MAX_WALK || !data(list, 12, owner + " failure list")) return fault(owner + ": the failure list has no end");
            zero(list, {8, 12}, owner + " failure record " + std::to_string(i), "");
            if (m_.read_u32(list) == 0) return;
        }
    }

    void nonlinearity(uint32_t needle, const std::string& owner) {
        const uint32_t table = m_.read_u32(needle + 112);
        const uint32_t count = m_.read_u32(needle + 116);
        // The table is at needle+112 and the count at needle+116. Counts from 1 to 256 pass, and 3
        // entries need 72 writable bytes, each with bytes 16..23 zero.
        if (count == 0 || count > MAX_WALK) return fault(owner + ": implausible nonlinearity entry count " + std::to_string(count));
        if (!data(table, 24 * count, owner + " nonlinearity table")) return;
        for (uint32_t i = 0; i < count; ++i)
            zero(table + 24 * i, {16, 24}, owner + " nonlinearity entry " + std::to_string(i), "");
    }

    void mouse_rows(uint32_t row, const std::string& gauge_name) {
        // Rows are 44 contiguous bytes: a possibly null mouse function at 36 and host bytes
        // 40..43, both checked on the terminating row too.
        for (int i = 0;; ++i, row += 44) {
            const std::string owner = "gauge " + gauge_name + " mouse row " + std::to_string(i);
            if (i >= MAX_WALK || !data(row, 44, owner)) return fault("gauge " + gauge_name + ": the mouse table has no end");
            routine(row, 36, owner, "mouse function", true);
            zero(row, {40, 44}, owner, "");
            if (m_.read_u32(row) == 0) return;
        }
    }
};

}  // namespace

std::vector<std::string> check_records(const ModuleMemory& module) {
    // A fresh Checker per call, so seen_ starts empty and faults hold only this module's lines.
    Checker c(module);
    c.run();
    return c.faults;
}

std::vector<std::string> check_records(const EmulatedModule& module) {
    // The emulated module as the check sees it.
    struct View final : ModuleMemory {
        const EmulatedModule& m;
        explicit View(const EmulatedModule& module) : m(module) {}
        uint32_t base() const override { return m.base(); }
        bool in_image(uint32_t address) const override { return m.in_image(address); }
        const PeSection* section_at(uint32_t rva) const override { return m.image().section_at(rva); }
        uint32_t export_address(const std::string& name) const override { return m.export_address(name); }
        uint32_t read_u32(uint32_t address) const override { return m.read_u32(address); }
        std::string read_cstr(uint32_t address) const override { return m.read_cstr(address); }
        std::string describe(uint32_t address) const override { return m.describe(address); }
    };
    return check_records(View(module));
}

}  // namespace emu
