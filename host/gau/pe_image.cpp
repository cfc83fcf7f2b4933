/*
 * Parses a 32-bit PE file held in memory into its headers, sections, exports, base-relocation
 * targets and bitmap resources, and can rebuild the loaded image at any base. load reads the file
 * and hands it to parse, which checks each header against the file's size and SizeOfImage before
 * reading it. Once the sections are collected, parse walks the export, base-relocation and
 * resource directories through the RVA readers (copy, read, u32, u16, cstr), which resolve each
 * address through section_at. A failed check throws PeError through fail, prefixed with the label.
 * map_at lays the headers and section data over a zeroed buffer and adds the base difference to
 * each recorded relocation.
 */
#include "host/gau/pe_image.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/hex.h"
#include "host/regular_file.h"

namespace gau {

namespace {

// Values from the PE/COFF format: the i386 machine type, the PE32 optional-header magic, three
// data-directory indices, the bitmap resource type and the two relocation types the reader
// accepts.
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t OPTIONAL_MAGIC_PE32 = 0x010B;
constexpr int DIR_EXPORT = 0;
constexpr int DIR_RESOURCE = 2;
constexpr int DIR_BASERELOC = 5;
constexpr uint32_t RT_BITMAP = 2;
constexpr uint16_t REL_ABSOLUTE = 0;
constexpr uint16_t REL_HIGHLOW = 3;

// Unaligned reads in host byte order with no bounds check of their own; parse calls need, or
// checks optional_size, before each read.
uint32_t get32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
uint16_t get16(const std::vector<uint8_t>& b, size_t off) {
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

using zephel::hex;

}  // namespace

std::string PeSection::short_name() const {
    std::string shown;
    for (char c : name) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown.empty() ? "section " + std::to_string(index) : shown;
}

// A quote is replaced as well, so the name stays inside its quotes: index 2 with ".text" gives
// section 2 ".text", and an empty name gives section 2 (unnamed).
std::string PeSection::display_name() const {
    std::string shown;
    for (char c : name) shown += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    return "section " + std::to_string(index) + (shown.empty() ? " (unnamed)" : " \"" + shown + "\"");
}

// Every error carries the label first, so a message names the file it came from.
void PeImage::fail(const std::string& what) const { throw PeError(label_ + ": " + what); }

// PeError is itself a HostError, so it is caught first and rethrown as is. Any other HostError
// from the read, such as an oversized file or one that is not a regular file, becomes a PeError so
// callers catch one type.
PeImage PeImage::load(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = zephel::read_regular_file(path, MAX_MODULE_FILE, "module");
    } catch (const PeError&) {
        throw;
    } catch (const zephel::HostError& e) {
        throw PeError(e.what());
    }
    return parse(std::move(bytes), path);
}

PeImage PeImage::parse(std::vector<uint8_t> file, const std::string& label) {
    PeImage pe;
    pe.label_ = label;
    pe.file_size_ = file.size();
    const std::string file_bytes = " (the file has " + std::to_string(file.size()) + " bytes)";
    // The sum is taken in 64 bits, so an e_lfanew near 0xFFFFFFFF plus 24 is compared at its full
    // value instead of wrapping to a small number.
    auto need = [&](uint64_t off, uint64_t n, const std::string& what) {
        if (off + n > file.size()) pe.fail(what + " reaches past the end of the file" + file_bytes);
    };
    // The size is tested first so that file[0] and file[1] are only read when they exist.
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') pe.fail("not a Windows executable (no MZ signature)");
    need(0, 0x40, "the DOS header");
    // e_lfanew at 0x3C gives the offset of the NT headers. The 24 bytes needed there cover the
    // 4-byte signature and the 20-byte COFF header.
    const uint32_t nt = get32(file, 0x3C);
    need(nt, 24, "the PE header at " + hex(nt) + " (e_lfanew)");
    if (get32(file, nt) != 0x00004550u) pe.fail("no PE signature at " + hex(nt) + " (e_lfanew)");
    const size_t coff = nt + 4;
    if (get16(file, coff) != MACHINE_I386)
        pe.fail("not a 32-bit x86 file (Machine " + hex(get16(file, coff)) + ", expected 0x14c)");
    // NumberOfSections lies at +2 and SizeOfOptionalHeader at +16 of the COFF header.
    const uint16_t section_count = get16(file, coff + 2);
    const uint16_t optional_size = get16(file, coff + 16);
    if (section_count > MAX_SECTIONS)
        pe.fail(std::to_string(section_count) + " sections (NumberOfSections); a module has at most " +
                std::to_string(MAX_SECTIONS));
    const size_t opt = coff + 20;
    need(opt, optional_size, "the optional header (SizeOfOptionalHeader " + std::to_string(optional_size) + ")");
    // 96 bytes reach through NumberOfRvaAndSizes at +92, which is read below; the data directories
    // start at +96.
    if (optional_size < 96 || get16(file, opt) != OPTIONAL_MAGIC_PE32)
        pe.fail("not a PE32 optional header (SizeOfOptionalHeader " + std::to_string(optional_size) + ", magic " +
                hex(optional_size >= 2 ? get16(file, opt) : 0) + ")");
    // PE32 optional-header offsets: AddressOfEntryPoint +16, ImageBase +28, SizeOfImage +56,
    // SizeOfHeaders +60, DllCharacteristics +70.
    pe.entry_rva_ = get32(file, opt + 16);
    pe.image_base_ = get32(file, opt + 28);
    pe.size_of_image_ = get32(file, opt + 56);
    pe.size_of_headers_ = get32(file, opt + 60);
    pe.dll_characteristics_ = get16(file, opt + 70);
    const uint32_t dir_count = get32(file, opt + 92);
    if (pe.size_of_image_ == 0 || pe.size_of_image_ > MAX_IMAGE_SIZE)
        pe.fail("SizeOfImage " + hex(pe.size_of_image_) + " is not between 1 byte and the " +
                std::to_string(MAX_IMAGE_SIZE >> 20) + " MiB a module may take");
    // map_at copies the headers to the start of the image, so they must lie in the file and be no
    // larger than the image.
    need(0, pe.size_of_headers_, "SizeOfHeaders " + hex(pe.size_of_headers_));
    if (pe.size_of_headers_ > pe.size_of_image_)
        pe.fail("SizeOfHeaders " + hex(pe.size_of_headers_) + " is larger than SizeOfImage " + hex(pe.size_of_image_));
    // An entry RVA of 0 passes this test, since SizeOfImage is at least 1.
    if (pe.entry_rva_ >= pe.size_of_image_)
        pe.fail("the library entry (AddressOfEntryPoint " + hex(pe.entry_rva_) + ") lies outside the image (SizeOfImage " +
                hex(pe.size_of_image_) + ")");
    pe.headers_.assign(file.begin(), file.begin() + pe.size_of_headers_);

    const size_t table = opt + optional_size;
    // Each section header is 40 bytes; 5 sections need 200 bytes from the table's start. The
    // product is formed in 64 bits.
    need(table, uint64_t{40} * section_count, "the section table (" + std::to_string(section_count) + " sections)");
    for (int i = 0; i < section_count; ++i) {
        const size_t s = table + 40 * static_cast<size_t>(i);
        PeSection sec;
        sec.index = i + 1;
        // A name takes at most 8 bytes and ends at the first NUL. A name of all 8 bytes has no
        // terminator, and strnlen bounds it.
        sec.name.assign(reinterpret_cast<const char*>(&file[s]), strnlen(reinterpret_cast<const char*>(&file[s]), 8));
        sec.virtual_size = get32(file, s + 8);
        sec.rva = get32(file, s + 12);
        const uint32_t raw_size = get32(file, s + 16);
        const uint32_t raw_offset = get32(file, s + 20);
        sec.characteristics = get32(file, s + 36);
        // A VirtualSize of 0 falls back to SizeOfRawData as the section's size in memory.
        if (sec.virtual_size == 0) sec.virtual_size = raw_size;
        const std::string where = sec.display_name() + " (VirtualAddress " + hex(sec.rva) + ", VirtualSize " +
                                  hex(sec.virtual_size) + ")";
        if (uint64_t{sec.rva} + sec.virtual_size > pe.size_of_image_)
            pe.fail(where + " reaches past the image (SizeOfImage " + hex(pe.size_of_image_) + ")");
        // Sections must rise in RVA without overlap. Any RVA then falls in at most one section,
        // and map_at can copy each section without overwriting another.
        if (!pe.sections_.empty()) {
            const PeSection& before = pe.sections_.back();
            if (sec.rva < uint64_t{before.rva} + before.virtual_size)
                pe.fail(where + " overlaps or comes before " + before.display_name() +
                        "; sections follow one another in the image");
        }
        // Only file bytes within the virtual size are kept. With raw 0x1000 and virtual 0x800,
        // 0x800 bytes are kept. With raw 0x200 and virtual 0x1000, 0x200 bytes are kept and copy
        // reads the rest as zero. A section with no raw data keeps empty data and file_offset 0.
        const uint32_t take = std::min(raw_size, sec.virtual_size);
        if (take) {
            need(raw_offset, take,
                 sec.display_name() + "'s data (PointerToRawData " + hex(raw_offset) + ", SizeOfRawData " +
                     hex(raw_size) + ")");
            sec.data.assign(file.begin() + raw_offset, file.begin() + raw_offset + take);
            sec.file_offset = raw_offset;
        }
        pe.sections_.push_back(std::move(sec));
    }

    // Entry i lies at opt+96+8i, RVA then size. It reads as absent (0, 0) when i is at or past
    // NumberOfRvaAndSizes, or when the entry runs past the optional header; index 5 needs
    // optional_size of at least 144.
    auto directory = [&](int index) -> std::pair<uint32_t, uint32_t> {
        if (static_cast<uint32_t>(index) >= dir_count || 96u + 8u * (index + 1) > optional_size) return {0, 0};
        return {get32(file, opt + 96 + 8 * index), get32(file, opt + 100 + 8 * index)};
    };
    // An RVA of zero means the directory is absent, and it is skipped whatever its size.
    if (auto [rva, size] = directory(DIR_EXPORT); rva) {
        pe.check_directory("export", DIR_EXPORT, rva, size);
        pe.read_exports(rva, size);
    }
    if (auto [rva, size] = directory(DIR_BASERELOC); rva) {
        pe.check_directory("base relocation", DIR_BASERELOC, rva, size);
        pe.read_relocations(rva, size);
    }
    if (auto [rva, size] = directory(DIR_RESOURCE); rva) {
        pe.check_directory("resource", DIR_RESOURCE, rva, size);
        pe.read_resources(rva, size);
    }
    return pe;
}

// This tests only against SizeOfImage. Whether each field lies in a section is tested later by
// copy, as the field is read.
void PeImage::check_directory(const char* name, int index, uint32_t rva, uint32_t size) const {
    if (uint64_t{rva} + size > size_of_image_)
        fail(std::string("the ") + name + " directory (data directory " + std::to_string(index) + ": RVA " + hex(rva) +
             ", size " + hex(size) + ") reaches past the image (SizeOfImage " + hex(size_of_image_) + ")");
}

// The start is compared first, so rva - s.rva is the offset into the section and is tested against
// its size without adding.
const PeSection* PeImage::section_at(uint32_t rva) const {
    for (const PeSection& s : sections_)
        if (rva >= s.rva && rva - s.rva < s.virtual_size) return &s;
    return nullptr;
}

// The whole span must lie in the one section holding its start. A span that crosses into the next
// section fails, even when that section is adjacent.
void PeImage::copy(uint32_t rva, void* out, uint32_t size, const std::string& what) const {
    const PeSection* s = section_at(rva);
    if (!s || uint64_t{rva} + size > uint64_t{s->rva} + s->virtual_size)
        fail(what + ": " + std::to_string(size) + " bytes at RVA " + hex(rva) + " lie outside every section");
    auto* bytes = static_cast<uint8_t*>(out);
    std::fill_n(bytes, size, uint8_t{0});  // zero past the section's file data, as mapped
    const uint32_t off = rva - s->rva;
    // Only the part backed by file data is copied. With 0x200 data bytes, an 8-byte read at offset
    // 0x1FC takes 4 file bytes and keeps 4 zeros; at offset 0x300 it stays all zero.
    if (off < s->data.size()) std::copy_n(s->data.begin() + off, std::min<size_t>(size, s->data.size() - off), bytes);
}

std::vector<uint8_t> PeImage::read(uint32_t rva, uint32_t size, const std::string& what) const {
    const PeSection* s = section_at(rva);
    if (!s || uint64_t{rva} + size > uint64_t{s->rva} + s->virtual_size)
        fail(what + ": " + std::to_string(size) + " bytes at RVA " + hex(rva) + " lie outside every section");
    std::vector<uint8_t> out(size);  // within one section, so within the image's limit
    copy(rva, out.data(), size, what);
    return out;
}

// u32 and u16 go through copy, so they read in host byte order and see zero past a section's file
// data.
uint32_t PeImage::u32(uint32_t rva, const std::string& what) const {
    uint32_t v;
    copy(rva, &v, 4, what);
    return v;
}
uint16_t PeImage::u16(uint32_t rva, const std::string& what) const {
    uint16_t v;
    copy(rva, &v, 2, what);
    return v;
}

// Reading one byte at a time lets a name end in the zero-filled tail of a section, but not run
// past the section's end. A 256-character name is accepted, and the 257th character fails.
std::string PeImage::cstr(uint32_t rva, const std::string& what) const {
    std::string out;
    for (;;) {
        uint8_t c;
        copy(rva + static_cast<uint32_t>(out.size()), &c, 1, what);
        if (c == 0) return out;
        out.push_back(static_cast<char>(c));
        if (out.size() > MAX_NAME) fail(what + " at RVA " + hex(rva) + " has no end within " + std::to_string(MAX_NAME) + " characters");
    }
}

void PeImage::read_exports(uint32_t rva, uint32_t size) {
    const std::string dir = "the export directory";
    // Export directory fields: Name +12, Base +16, NumberOfFunctions +20, NumberOfNames +24,
    // AddressOfFunctions +28, AddressOfNames +32, AddressOfNameOrdinals +36.
    export_dll_name_ = cstr(u32(rva + 12, dir + "'s Name field"), "the export directory's DLL name");
    const uint32_t ordinal_base = u32(rva + 16, dir + "'s Base field");
    const uint32_t function_count = u32(rva + 20, dir + "'s NumberOfFunctions");
    const uint32_t name_count = u32(rva + 24, dir + "'s NumberOfNames");
    const uint32_t functions = u32(rva + 28, dir + "'s AddressOfFunctions");
    const uint32_t names = u32(rva + 32, dir + "'s AddressOfNames");
    const uint32_t name_ordinals = u32(rva + 36, dir + "'s AddressOfNameOrdinals");
    // function_count is held to MAX_EXPORTS, and name_count to function_count, before 4 * count is
    // formed below, so those products stay well within 32 bits.
    if (function_count > MAX_EXPORTS)
        fail("the export directory lists " + std::to_string(function_count) + " functions (NumberOfFunctions); a "
             "module exports at most " + std::to_string(MAX_EXPORTS));
    if (name_count > function_count)
        fail("the export directory names " + std::to_string(name_count) + " exports (NumberOfNames) but has only " +
             std::to_string(function_count) + " (NumberOfFunctions)");
    // The three arrays lie in the image before anything is taken for them.
    if (function_count) read(functions, 4 * function_count, "the export address table (AddressOfFunctions)");
    if (name_count) {
        read(names, 4 * name_count, "the export name table (AddressOfNames)");
        read(name_ordinals, 2 * name_count, "the export ordinal table (AddressOfNameOrdinals)");
    }
    // Indexed by address-table entry, not by ordinal. The ordinal is ordinal_base plus the index,
    // so with Base 1, entry 0 is ordinal 1. A second name for the same entry replaces the first.
    std::vector<std::string> name_of(function_count);
    for (uint32_t i = 0; i < name_count; ++i) {
        // The ordinal table holds unbiased indices into the address table.
        const uint16_t index = u16(name_ordinals + 2 * i, "the export ordinal table");
        if (index >= function_count)
            fail("export name " + std::to_string(i) + " points at export address table entry " + std::to_string(index) +
                 ", past its " + std::to_string(function_count) + " entries");
        name_of[index] = cstr(u32(names + 4 * i, "the export name table"), "export name " + std::to_string(i));
    }
    for (uint32_t i = 0; i < function_count; ++i) {
        const uint32_t target = u32(functions + 4 * i, "the export address table");
        // A zero entry is a gap in the ordinal range, and no export is recorded for it.
        if (target == 0) continue;
        const std::string which = "export " + std::to_string(uint64_t{ordinal_base} + i) +
                                  (name_of[i].empty() ? "" : " (" + name_of[i] + ")");
        // A target inside the export directory's own range points at a forwarder string, not at
        // code in this image.
        if (target >= rva && target - rva < size) fail(which + " is forwarded to another library");
        if (target >= size_of_image_)
            fail(which + " at RVA " + hex(target) + " lies outside the image (SizeOfImage " + hex(size_of_image_) + ")");
        exports_.push_back({name_of[i], ordinal_base + i, target});
    }
}

// Each block holds a page RVA, SizeOfBlock, then 16-bit entries: the top 4 bits give the type and
// the low 12 the offset in the page. Page 0x1000 with entry 0x3024 gives a HIGHLOW word at 0x1024.
void PeImage::read_relocations(uint32_t rva, uint32_t size) {
    uint32_t at = 0;
    // Fewer than 8 bytes left cannot hold a block header, so the loop stops and any trailing bytes
    // are ignored.
    while (size - at >= 8) {
        const std::string block_name = "the base-relocation block at RVA " + hex(rva + at);
        const uint32_t page = u32(rva + at, block_name);
        const uint32_t block = u32(rva + at + 4, block_name);
        // A block of at least 8 bytes makes `at` advance each pass, and one no larger than the
        // remainder keeps the walk inside the directory.
        if (block < 8 || block > size - at)
            fail(block_name + " has SizeOfBlock " + hex(block) + ", which is less than 8 or runs past the directory's " +
                 hex(size) + " bytes");
        // An odd last byte in a block is not read as an entry.
        for (uint32_t e = 8; e + 2 <= block; e += 2) {
            const uint16_t entry = u16(rva + at + e, block_name);
            const uint16_t type = entry >> 12;
            // ABSOLUTE entries are padding and relocate nothing.
            if (type == REL_ABSOLUTE) continue;
            if (type != REL_HIGHLOW)
                fail(block_name + " holds a relocation of type " + std::to_string(type) +
                     "; a 32-bit module has only type 3 (HIGHLOW)");
            const uint64_t target = uint64_t{page} + (entry & 0x0FFFu);
            if (target + 4 > size_of_image_)
                fail(block_name + " relocates the word at RVA " + hex(target) + ", outside the image (SizeOfImage " +
                     hex(size_of_image_) + ")");
            // Caps the list at one entry per 4-byte word: a 0x10000-byte image allows 0x4000
            // relocations.
            if (relocations_.size() >= size_of_image_ / 4)
                fail(block_name + " takes the base relocations past one per 32-bit word of the image");
            relocations_.push_back(static_cast<uint32_t>(target));
        }
        at += block;
    }
}

void PeImage::read_resources(uint32_t rva, uint32_t size) {
    // Root (types) -> IDs -> languages -> data entry. Offsets are relative to
    // the directory's start; the high bit marks a subdirectory.
    auto entries = [&](uint32_t dir, const std::string& what) {
        std::vector<std::pair<uint32_t, uint32_t>> out;  // (id or name offset, target)
        // A directory has a 16-byte header, with the named-entry count at +12 and the ID-entry
        // count at +14, followed by 8-byte entries of (name or ID, target).
        if (uint64_t{dir} + 16 > size) fail(what + " at offset " + hex(dir) + " lies outside the resource directory");
        const uint32_t count = uint32_t{u16(rva + dir + 12, what)} + u16(rva + dir + 14, what);
        if (uint64_t{dir} + 16 + 8ull * count > size)
            fail(what + " at offset " + hex(dir) + " has " + std::to_string(count) +
                 " entries, more than the resource directory holds");
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({u32(rva + dir + 16 + 8 * i, what), u32(rva + dir + 20 + 8 * i, what)});
        return out;
    };
    // A target must have the high bit set and an offset inside the resource directory; the offset
    // is returned with that bit cleared.
    auto subdir = [&](uint32_t target, const std::string& what) {
        if (!(target & 0x80000000u) || (target & 0x7FFFFFFFu) >= size)
            fail(what + " points at " + hex(target) + ", which is no subdirectory of the resource directory");
        return target & 0x7FFFFFFFu;
    };
    // Every bitmap lies in one section, and together they take no more than
    // the image: the same bytes named under many IDs would multiply.
    uint64_t budget = size_of_image_;
    // Type entries are compared as whole 32-bit values. A named type has the high bit set, so it
    // never equals RT_BITMAP.
    for (auto [type, type_target] : entries(0, "the resource type directory")) {
        if (type != RT_BITMAP) continue;
        for (auto [id, id_target] : entries(subdir(type_target, "the bitmap resource entry"), "the bitmap ID directory")) {
            const std::string which = "bitmap resource " + std::to_string(id);
            if (id & 0x80000000u) fail("a bitmap resource has a name instead of a number");
            const auto languages = entries(subdir(id_target, which), which + "'s language directory");
            // An ID whose language directory is empty adds no bitmap.
            if (languages.empty()) continue;
            // The data entry has no high bit and takes 16 bytes. Its first field is an image RVA,
            // not a directory offset, and its second is the size.
            const uint32_t data_entry = languages.front().second;
            if ((data_entry & 0x80000000u) || uint64_t{data_entry} + 16 > size)
                fail(which + "'s data entry at offset " + hex(data_entry) + " lies outside the resource directory");
            const uint32_t data_rva = u32(rva + data_entry, which + "'s data entry");
            const uint32_t data_size = u32(rva + data_entry + 4, which + "'s data entry");
            // With SizeOfImage 0x10000, a first bitmap of 0x9000 bytes leaves 0x7000, so a second
            // one of 0x9000 fails.
            if (data_size > budget)
                fail(which + " (" + std::to_string(data_size) + " bytes at RVA " + hex(data_rva) +
                     ") takes the module's bitmaps past the image's own size");
            budget -= data_size;
            // read requires the bitmap to lie in one section. An ID that appears twice keeps the
            // later bytes.
            bitmaps_[id] = read(data_rva, data_size, which);
        }
        break;  // one bitmap type entry, as the loader finds the first
    }
}

// Both lookups scan exports_ in table order and return the first match.
std::optional<uint32_t> PeImage::export_rva(const std::string& name) const {
    for (const PeExport& e : exports_)
        if (e.name == name) return e.rva;
    return std::nullopt;
}

std::optional<uint32_t> PeImage::export_rva(uint32_t ordinal) const {
    for (const PeExport& e : exports_)
        if (e.ordinal == ordinal) return e.rva;
    return std::nullopt;
}

std::vector<uint8_t> PeImage::map_at(uint32_t base) const {
    std::vector<uint8_t> image(size_of_image_, 0);
    // parse already keeps SizeOfHeaders within SizeOfImage; the min guards the copy all the same.
    std::copy_n(headers_.begin(), std::min<size_t>(headers_.size(), image.size()), image.begin());
    // The section checks in parse keep every section's data inside the image.
    for (const PeSection& s : sections_) std::copy(s.data.begin(), s.data.end(), image.begin() + s.rva);
    // Unsigned wrap makes a move to a lower base work too. From image base 0x10000000 to
    // 0x00400000, delta is 0xF0400000, and the word 0x10001234 becomes 0x00401234 modulo 2^32.
    const uint32_t delta = base - image_base_;
    if (delta != 0) {
        // Without relocations the image can only be placed at its preferred base.
        if (relocations_.empty()) fail("the image has no base relocations and cannot move to " + hex(base));
        for (uint32_t at : relocations_) {  // each within the image (read_relocations)
            uint32_t word;
            std::memcpy(&word, &image[at], 4);
            word += delta;
            std::memcpy(&image[at], &word, 4);
        }
    }
    return image;
}

}  // namespace gau
