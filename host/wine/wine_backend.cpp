/*
 * Runs a module inside the Win32 host program under Wine and serves it as a backend. The
 * constructor checks the file and gets a host process with the module loaded. It then decodes the
 * load reply into base, size, entry, tables and sections, reads the whole mapped image back into
 * image_, and checks the records. Reads that fall wholly inside the image come from that local
 * copy, and writes go to the host first and are then mirrored into it, so the copy keeps matching
 * the mapped memory. Single calls go through call and finish_call, while run packs steps into
 * Batch requests and reports each step to the observer as if it were made alone. The destructor
 * frees the module and gives the process back to the pool.
 */
#include "host/wine/wine_backend.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "host/gau/call_contract.h"
#include "host/hex.h"
#include "host/regular_file.h"
#include "host/wine/host_process.h"
#include "host/wine/protocol.h"
#include "host/wine/wine_environment.h"

namespace zephel {

namespace {

// What a Windows error code means where Windows' own words are terse.
std::string error_gloss(const std::string& said) {
    struct Known {
        const char* code;
        const char* meaning;
    };
    // The codes keep their trailing colon, so "error 2:" matches neither "error 20:" nor "error
    // 126:". For example, "LoadLibrary: error 126: ..." gets " [the module or a library it needs
    // was not found]" appended.
    static const Known KNOWN[] = {
        {"error 2:", "the file was not found"},
        {"error 3:", "the path was not found"},
        {"error 5:", "access was denied"},
        {"error 126:", "the module or a library it needs was not found"},
        {"error 193:", "not a valid Win32 application (ERROR_BAD_EXE_FORMAT)"},
        {"error 1114:", "the library entry refused process attach (ERROR_DLL_INIT_FAILED)"},
    };
    // The first entry found wins, so at most one gloss is appended.
    for (const Known& k : KNOWN)
        if (said.find(k.code) != std::string::npos) return said + " [" + k.meaning + "]";
    return said;
}

// Why a load did not answer, in the module's terms.
std::string load_failure(wine::HostProcess::Failure failed, const std::string& said) {
    using F = wine::HostProcess::Failure;
    // Integer division, so 5000 ms reads as "5".
    const std::string seconds = std::to_string(wine::kLoadTimeoutMs / 1000);
    if (failed == F::TimedOut)
        return "Windows did not finish loading it within " + seconds +
               " s: its library entry (DllMain) does not return; the Win32 host program under Wine was stopped";
    if (failed == F::Ended)
        return "its library entry (DllMain) ended the process while Windows loaded it: " + said;
    // Malformed and None replies carry no special meaning, so Wine's own message stands.
    return said;
}

// A file that is no regular file any more is named as what it is now.
std::string now_not_regular(const std::string& path) {
    // Run after a failed load: if the path has since stopped being a regular file,
    // check_regular_file's complaint is appended in parentheses, else nothing is.
    try {
        check_regular_file(path, gau::MAX_MODULE_FILE, "module");
    } catch (const HostError& e) {
        return std::string(" (") + e.what() + ")";
    }
    return "";
}

}  // namespace

// Where Windows mapped the module, as the record check and the breach
// messages see it.
struct WineBackend::View final : gau::ModuleImage, gau::AddressWords {
    // Built as a temporary in each use, so the reference never outlives the backend.
    const WineBackend& b;
    explicit View(const WineBackend& backend) : b(backend) {}
    bool in_image(Address address, uint64_t size) const override {
        // Addresses or sizes above 32 bits are rejected before narrowing, so 0x100000000 is not
        // read as address 0.
        return address <= 0xFFFFFFFFull && size <= 0xFFFFFFFFull && b.in_image(static_cast<uint32_t>(address), size);
    }
    const gau::PeSection* section_at(Address address) const override {
        // An address below base_ wraps to a huge rva that fits no section, so it gives nullptr.
        // Comparing rva - s.rva avoids overflowing s.rva + virtual_size.
        const uint32_t rva = static_cast<uint32_t>(address) - b.base_;
        for (const gau::PeSection& s : b.sections_)
            if (rva >= s.rva && rva - s.rva < s.virtual_size) return &s;
        return nullptr;
    }
    std::string describe(Address address) const override { return b.describe(static_cast<uint32_t>(address)); }
    bool in_image(uint32_t address) const override { return b.in_image(address, 1); }
    std::string describe(uint32_t address) const override { return b.describe(address); }
};

WineBackend::WineBackend(const std::string& gau_path) : WineBackend(gau_path, Options{}) {}

WineBackend::WineBackend(const std::string& gau_path, Options options)
    : path_(gau_path), options_(options), layout_(RecordLayout::win32()) {
    // Only a regular file goes to Windows, which would wait on a FIFO for ever.
    check_regular_file(gau_path, gau::MAX_MODULE_FILE, "module");
    // Wine setup errors are rethrown with the module path in front.
    const wine::WineSetup* found = nullptr;
    try {
        found = &wine::wine_setup();
    } catch (const HostError& e) {
        throw HostError(gau_path + ": cannot run it under Wine: " + e.what());
    }
    const wine::WineSetup& setup = *found;
    wine::HostProcess::Answer load;
    // Windows cannot open a name such as "a:b.gau"; such a module is loaded
    // from a copy, removed again once Windows has mapped it.
    std::optional<wine::SpellableCopy> copy;
    // The copy lives only until the load has answered, either by reset below or by unwinding when
    // open_host_process throws.
    if (!wine::windows_can_spell(gau_path)) copy.emplace(gau_path);
    // open_host_process sets this before it throws, so load_failure can tell a timeout from an
    // ended process.
    wine::HostProcess::Failure failed{};
    try {
        process_ = wine::open_host_process(setup, wine::windows_path(copy ? copy->path() : gau_path), gau_path, load,
                                           failed);
    } catch (const HostError& e) {
        throw HostError(gau_path + ": " + load_failure(failed, e.what()) + now_not_regular(gau_path));
    }
    copy.reset();
    wire::Reader r(load.payload.data(), load.payload.size());
    // A refused load still leaves a process with no module in it, so the process goes back to the
    // pool before the error is thrown.
    if (load.code != wire::Reply::Ok) {
        const std::string said = r.str();
        wine::return_host_process(std::move(process_));
        throw HostError(gau_path + ": " + error_gloss(said) + " (under Wine)");
    }
    // Read in the order of the load reply: base, SizeOfImage, entry, Linkage, ImportTable,
    // services table, then the sections.
    base_ = r.u32();
    size_ = r.u32();
    entry_ = r.u32();
    linkage_ = r.u32();
    import_table_ = r.u32();
    services_table_ = r.u32();
    const uint32_t count = r.u32();
    // The loop stops once the reader fails, so a garbage count such as 0xFFFFFFFF does not add
    // billions of empty sections.
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        gau::PeSection s;
        s.name = r.str();
        s.rva = r.u32();
        s.virtual_size = r.u32();
        s.characteristics = r.u32();
        sections_.push_back(std::move(s));
    }
    windows_file_name_ = r.str();
    // The Reader returns zeros and stays failed after any overrun, so this one check covers every
    // field above.
    if (!r.ok) throw WineFault(gau_path + ": the Win32 host program sent a malformed load reply");

    // The whole image as Windows mapped it, relocations applied.
    wire::Writer read;
    // A single Read of the whole image; from here on, in-image reads are served locally without a
    // round trip.
    read.u32(base_).u32(size_);
    image_ = ask(static_cast<uint8_t>(wire::Request::Read), read.bytes, wine::kRequestTimeoutMs, "reading the image");
    if (image_.size() != size_) throw WineFault(gau_path + ": the image read back is not SizeOfImage long");

    // Made on the image just read back, before the record check, so a module with another layout
    // stops here.
    if (read_u32(import_table_ + layout_.import_table.panel_services_id) != 0x0000000Fu)
        throw WineFault(gau_path + ": ImportTable does not start with the panel services identifier 0x0000000F");
    // check_records may be turned off by the options; View gives it section lookups and address
    // descriptions for its messages.
    const auto faults = options_.check_records ? gau::check_records(*this, View(*this)) : std::vector<std::string>{};
    if (!faults.empty()) {
        std::string message = gau_path + ": the records do not have the simulator's layout:";
        for (const std::string& f : faults) message += "\n  " + f;
        throw WineFault(message);
    }
}

WineBackend::~WineBackend() {
    // A process that is missing or broken gets no Free; destroying process_ with this backend ends
    // it.
    if (!process_ || !process_->usable()) return;
    try {
        // Windows calls the library entry again; what the module started ends.
        process_->request(wire::Request::Free, wire::Writer(), wine::kLoadTimeoutMs);
        wine::return_host_process(std::move(process_));
    } catch (const HostError&) {
        // The process is dropped with this backend.
    }
}

// Wraps every failure, whether thrown or a non-Ok reply, into a WineFault naming the path and
// `what`. It returns the payload of an Ok reply.
std::vector<uint8_t> WineBackend::ask(uint8_t request, const std::vector<uint8_t>& payload, int timeout_ms,
                                      const std::string& what) const {
    if (!process_) throw WineFault(path_ + ": the Wine host program is gone");
    wire::Writer w;
    w.bytes = payload;
    wine::HostProcess::Answer a;
    try {
        a = process_->request(static_cast<wire::Request>(request), w, timeout_ms);
    } catch (const HostError& e) {
        throw WineFault(path_ + ": " + what + ": " + e.what());
    }
    if (a.code != wire::Reply::Ok) {
        wire::Reader r(a.payload.data(), a.payload.size());
        throw WineFault(path_ + ": " + what + ": " + r.str());
    }
    return a.payload;
}

bool WineBackend::in_image(uint32_t address, size_t size) const {
    // Overflow-safe containment. For example, with base 0x10000000 and size 0x2000, address
    // 0x10001FFC gives offset 0x1FFC; size 4 fits (4 <= 4) and size 8 does not. An address equal
    // to base + size fails the first test.
    return address >= base_ && address - base_ < size_ && size <= size_ - (address - base_);
}

std::string WineBackend::describe(uint32_t address) const {
    std::string out = hex(address);
    // An address inside the image but inside no section is labelled as module headers.
    if (in_image(address, 1)) {
        const uint32_t rva = address - base_;
        const gau::PeSection* s = View(*this).section_at(address);
        out += s ? " (" + s->short_name() + "+" + hex(rva - s->rva) + ")" : " (module headers)";
    }
    return out;
}

// Guards every narrowing from Address to the 32-bit host address space.
uint32_t WineBackend::address32(Address address, const char* what) const {
    if (address > 0xFFFFFFFFull) throw HostError(path_ + ": " + what + " address " + hex(address) + " is not 32-bit");
    return static_cast<uint32_t>(address);
}

void WineBackend::read(Address address, void* out, size_t size) const {
    const uint32_t at = address32(address, "read");
    // Only a range wholly inside the image uses the copy; anything else, even a partial overlap,
    // is asked of the host.
    if (in_image(at, size)) {
        std::memcpy(out, image_.data() + (at - base_), size);
        return;
    }
    wire::Writer w;
    w.u32(at).u32(static_cast<uint32_t>(size));
    const std::vector<uint8_t> bytes =
        ask(static_cast<uint8_t>(wire::Request::Read), w.bytes, wine::kRequestTimeoutMs, "the host read");
    // A reply of the wrong length is an error, not a partial read.
    if (bytes.size() != size) throw WineFault(path_ + ": short read at " + hex(at));
    std::memcpy(out, bytes.data(), size);
}

// The host is written first, so a failed write leaves image_ unchanged.
void WineBackend::write(uint32_t address, const void* data, size_t size) {
    wire::Writer w;
    w.u32(address).block(data, static_cast<uint32_t>(size));
    ask(static_cast<uint8_t>(wire::Request::Write), w.bytes, wine::kRequestTimeoutMs, "the host write");
    mirror(address, data, size);
}

void WineBackend::mirror(uint32_t address, const void* data, size_t size) {
    // A range not wholly inside the image leaves the copy as it is.
    if (in_image(address, size)) std::memcpy(image_.data() + (address - base_), data, size);
}


// The double's 8 bytes in host byte order, which matches the little-endian wire.
void WineBackend::write_f64(Address address, double value) { write(address32(address, "write"), &value, 8); }

std::string WineBackend::routine_label(const char* role, Address function) const {
    return std::string(role) + " " + describe(static_cast<uint32_t>(function));
}

std::string WineBackend::value_callback_label(Address function, uint32_t element) const {
    return routine_label("value callback", function) + " on element " + describe(element);
}

// Builds a Call payload (kind, routine, count, values) and rejects a routine outside the image
// before anything is sent.
WineBackend::Encoded WineBackend::encode_call(uint8_t kind, Address function, const std::vector<uint32_t>& values,
                                              std::string what) const {
    const uint32_t routine = address32(function, "routine");
    if (!in_image(routine, 1))
        throw WineFault(path_ + ": " + what + ": routine address " + hex(routine) + " lies outside the module");
    Encoded e;
    e.payload.u8(kind).u32(routine).u32(static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) e.payload.u32(v);
    e.what = std::move(what);
    return e;
}

// Decodes EAX, the ST(0) bits, the service records and the breaches in that order. A malformed
// reply throws before any service is told.
WineBackend::Result WineBackend::finish_call(wire::Reader& r, const std::string& what) {
    Result result;
    result.eax = r.u32();
    const uint64_t st0 = r.u64();
    std::memcpy(&result.st0, &st0, 8);
    const uint32_t service_calls = r.u32();
    std::vector<wire::ServiceRecord> calls;
    for (uint32_t i = 0; i < service_calls && r.ok; ++i) {
        wire::ServiceRecord s;
        s.index = static_cast<int32_t>(r.u32());
        s.first = r.u32();
        s.second = r.u32();
        calls.push_back(s);
    }
    const uint32_t breach_count = r.u32();
    std::vector<gau::BreachRecord> breaches;
    for (uint32_t i = 0; i < breach_count && r.ok; ++i) {
        gau::BreachRecord b{static_cast<gau::Breach>(r.u32())};
        for (uint32_t* number : {&b.a, &b.b, &b.c, &b.d, &b.e}) *number = r.u32();
        breaches.push_back(b);
    }
    if (!r.ok) throw WineFault(path_ + ": " + what + ": the Win32 host program sent a malformed call reply");

    // The services hear the calls in the order the module made them.
    for (const wire::ServiceRecord& s : calls) {
        // With no services installed, the recorded calls are dropped.
        if (!services_) continue;
        // One index stands for a key event; every other index is passed on as an element-list
        // call.
        if (s.index == SERVICE_TRIGGER_KEY_EVENT)
            services_->trigger_key_event(s.first, s.second);
        else
            services_->element_list(s.index, s.first, s.second);
    }
    // The services hear their calls even when the call broke the contract; only after that is the
    // breach thrown.
    if (breaches.empty()) return result;

    throw WineFault(path_ + ": " + what + ": " + gau::describe_breaches(breaches, View(*this)));
}

WineBackend::Result WineBackend::call(uint8_t kind, Address function, std::vector<uint32_t> values,
                                      const std::string& what) {
    const Encoded e = encode_call(kind, function, values, what);
    wine::HostProcess::Answer a;
    try {
        // Calls use the configurable call timeout, not kRequestTimeoutMs.
        a = process_->request(wire::Request::Call, e.payload, options_.call_timeout_ms);
    } catch (const HostError& failed) {
        throw WineFault(path_ + ": " + what + ": " + failed.what());
    }
    wire::Reader r(a.payload.data(), a.payload.size());
    if (a.code != wire::Reply::Ok) throw WineFault(path_ + ": " + what + ": " + r.str());
    return finish_call(r, what);
}

// A WriteF64 payload is the same as a Write request's: an address and an 8-byte block.
WineBackend::Encoded WineBackend::encode_step(const Step& step) const {
    switch (step.kind) {
    case Step::Kind::WriteF64: {
        Encoded e;
        e.payload.u32(address32(step.address, "write")).block(&step.value, 8);
        e.what = "the host write";
        return e;
    }
    case Step::Kind::ValueCallback: {
        const uint32_t element = address32(step.element, "element");
        return encode_call(static_cast<uint8_t>(gau::CallKind::ValueCallback), step.address, {element},
                           value_callback_label(step.address, element));
    }
    case Step::Kind::MouseFunction:
        return encode_call(static_cast<uint8_t>(gau::CallKind::MouseFunction), step.address,
                           {static_cast<uint32_t>(step.x), static_cast<uint32_t>(step.y), step.flags},
                           routine_label("mouse function", step.address));
    }
    // Reached only by a kind outside the enum.
    throw HostError(path_ + ": unknown step");
}

void WineBackend::run(const std::vector<Step>& steps, StepObserver& observer) {
    if (!process_) throw WineFault(path_ + ": the Wine host program is gone");
    // Each pass sends one batch. For example, 5000 encodable steps go as batches of 4096 and 904.
    for (size_t from = 0; from < steps.size();) {
        // A step the host program cannot be given fails where it stands,
        // after the ones before it are made.
        std::vector<Encoded> encoded;
        std::exception_ptr unsendable;
        size_t to = from;
        // Stops at kBatchStepLimit or at the first step that cannot be encoded; the steps before
        // that one still go.
        for (; to < steps.size() && to - from < wire::kBatchStepLimit; ++to) {
            try {
                encoded.push_back(encode_step(steps[to]));
            } catch (const HostError&) {
                // Kept and rethrown only after the earlier steps of this batch are made and
                // observed.
                unsendable = std::current_exception();
                break;
            }
        }
        // A fresh number per batch lets call_under_way tell this batch's progress note from one
        // left by an earlier batch.
        const uint32_t number = ++batches_;
        wire::Writer w;
        w.u32(number).u32(static_cast<uint32_t>(encoded.size()));
        bool calls = false;
        for (size_t i = 0; i < encoded.size(); ++i) {
            const bool write = steps[from + i].kind == Step::Kind::WriteF64;
            // A batch of writes alone runs no module code, so it gets the shorter request timeout.
            calls |= !write;
            w.u8(static_cast<uint8_t>(write ? wire::StepCode::Write : wire::StepCode::Call));
            w.raw(encoded[i].payload.bytes.data(), encoded[i].payload.bytes.size());
        }
        wine::HostProcess::Answer a;
        // Empty when the very first step was unsendable; then nothing is sent and only the rethrow
        // below happens.
        if (!encoded.empty()) {
            try {
                a = process_->request(wire::Request::Batch, w, calls ? options_.call_timeout_ms : wine::kRequestTimeoutMs);
            } catch (const HostError& failed) {
                // Named as the call under way; the writes before it were made.
                const std::optional<uint32_t> under_way = process_->call_under_way(number);
                // With no note, or an index out of range, the blame falls on step 0. If the note
                // says 3, the writes among steps 0 to 2 were made by the host and are mirrored.
                const size_t step = under_way && *under_way < encoded.size() ? *under_way : 0;
                for (size_t i = 0; i < step; ++i) {
                    const Step& s = steps[from + i];
                    if (s.kind == Step::Kind::WriteF64) mirror(static_cast<uint32_t>(s.address), &s.value, 8);
                }
                throw WineFault(path_ + ": " + encoded[step].what + ": " + failed.what());
            }
            wire::Reader r(a.payload.data(), a.payload.size());
            // A refusal of the whole batch is reported against its first step.
            if (a.code != wire::Reply::Ok) throw WineFault(path_ + ": " + encoded[0].what + ": " + r.str());
            const uint32_t made = r.u32();
            // The host counts a refused step among those made, so a batch that stopped early
            // always has made >= 1, and 0 here is malformed.
            if (!r.ok || made > encoded.size() || (made < encoded.size() && made == 0))
                throw WineFault(path_ + ": the Win32 host program sent a malformed batch reply");
            // Each step as if it were made now: its services, its result, its fault.
            for (size_t i = 0; i < made; ++i) {
                const Step& s = steps[from + i];
                const std::string& what = encoded[i].what;
                // before comes first, so a refusal or breach thrown while decoding is attributed
                // to this step.
                observer.before(from + i);
                const bool refused = r.u8() != 0;
                if (refused || !r.ok) throw WineFault(path_ + ": " + what + ": " + (r.ok ? r.str() : "malformed reply"));
                double result = 0.0;
                if (s.kind == Step::Kind::WriteF64) {
                    mirror(static_cast<uint32_t>(s.address), &s.value, 8);
                } else {
                    const Result called = finish_call(r, what);
                    // Value callbacks give ST(0); mouse functions give EAX as a signed value;
                    // writes give 0.0.
                    result = s.kind == Step::Kind::ValueCallback ? called.st0 : static_cast<int32_t>(called.eax);
                }
                observer.after(from + i, result);
            }
            // Reaching here means every step made was neither refused nor breached, yet the batch
            // stopped short.
            if (made < encoded.size())
                throw WineFault(path_ + ": the Win32 host program stopped a batch at step " + std::to_string(made) +
                                " without a reason");
        }
        if (unsendable) {
            // The unsendable step is announced to the observer like a made one, then its error is
            // thrown.
            observer.before(to);
            std::rethrow_exception(unsendable);
        }
        from = to;
    }
}

double WineBackend::call_value_callback(Address function, Address element) {
    const uint32_t at = address32(element, "element");
    return call(static_cast<uint8_t>(gau::CallKind::ValueCallback), function, {at}, value_callback_label(function, at))
        .st0;
}

int32_t WineBackend::call_mouse_function(Address function, int32_t x, int32_t y, uint32_t flags) {
    return static_cast<int32_t>(call(static_cast<uint8_t>(gau::CallKind::MouseFunction), function,
                                     {static_cast<uint32_t>(x), static_cast<uint32_t>(y), flags},
                                     routine_label("mouse function", function))
                                    .eax);
}

void WineBackend::call_routine(Address function) {
    call(static_cast<uint8_t>(gau::CallKind::Routine), function, {}, routine_label("routine", function));
}

void WineBackend::call_routine(Address function, uint32_t argument) {
    call(static_cast<uint8_t>(gau::CallKind::RoutineWithArg), function, {argument}, routine_label("routine", function));
}

int32_t WineBackend::call_library_entry(uint32_t reason) {
    // With no library entry, 1 is returned, as for an attach that succeeded.
    if (entry_ == 0) return 1;  // no entry: Windows counts the load as attached
    return static_cast<int32_t>(
        call(static_cast<uint8_t>(gau::CallKind::LibraryEntry), entry_, {reason}, "library entry").eax);
}

// services_ is set before the write, and the write goes to the host and the mirror alike, so the
// module and the copy both see the table pointer.
void WineBackend::install_services(PanelServices& services) {
    services_ = &services;
    write(static_cast<uint32_t>(import_table_ + layout_.import_table.panel_services_pointer), &services_table_, 4);
}

void WineBackend::uninstall_services(PanelServices& services) {
    // Only the services that are installed can uninstall; any other object is ignored.
    if (services_ != &services) return;
    services_ = nullptr;
    const uint32_t null = 0;
    write(static_cast<uint32_t>(import_table_ + layout_.import_table.panel_services_pointer), &null, 4);
}

// Results are cached per id, misses included, so a missing resource is asked for only once.
std::optional<std::vector<uint8_t>> WineBackend::bitmap(uint32_t id) const {
    auto it = bitmaps_.find(id);
    if (it != bitmaps_.end()) return it->second;
    wire::Writer w;
    w.u32(id);
    const std::vector<uint8_t> reply =
        ask(static_cast<uint8_t>(wire::Request::Bitmap), w.bytes, wine::kRequestTimeoutMs, bitmap_name(id));
    wire::Reader r(reply.data(), reply.size());
    const bool found = r.u8() != 0;
    std::vector<uint8_t> bytes = r.block();
    std::optional<std::vector<uint8_t>> out;
    // A malformed reply counts as not found and is cached as such.
    if (found && r.ok) out = std::move(bytes);
    bitmaps_[id] = out;
    return out;
}

std::string WineBackend::bitmap_name(uint32_t id) const {
    char text[16];
    // At least four hex digits: id 0x1A gives "0x001A"; 16 bytes hold any 32-bit id.
    std::snprintf(text, sizeof text, "0x%04X", id);
    return path_ + " bitmap resource " + text;
}

// Unlike bitmap, nothing is cached: each call asks the host again.
WineBackend::LoadedBitmap WineBackend::loaded_bitmap(uint32_t id) const {
    wire::Writer w;
    w.u32(id);
    const std::vector<uint8_t> reply = ask(static_cast<uint8_t>(wire::Request::LoadedBitmap), w.bytes,
                                           wine::kRequestTimeoutMs, "LoadBitmap " + bitmap_name(id));
    wire::Reader r(reply.data(), reply.size());
    LoadedBitmap out;
    out.width = r.u32();
    out.height = r.u32();
    out.bits_per_pixel = r.u32();
    out.bgrx = r.block();
    if (!r.ok) throw WineFault(bitmap_name(id) + ": malformed LoadBitmap reply");
    return out;
}

WineBackend::VersionInfo WineBackend::version_info(const std::vector<std::string>& keys) const {
    wire::Writer w;
    w.u32(static_cast<uint32_t>(keys.size()));
    for (const std::string& k : keys) w.str(k);
    const std::vector<uint8_t> reply =
        ask(static_cast<uint8_t>(wire::Request::Version), w.bytes, wine::kRequestTimeoutMs, "the version block");
    wire::Reader r(reply.data(), reply.size());
    VersionInfo out;
    out.found = r.u8() != 0;
    // When no version block is found, the reply carries nothing more and the other fields stay
    // empty.
    if (!out.found) return out;
    for (uint32_t& f : out.fixed) f = r.u32();
    const uint32_t translations = r.u32();
    for (uint32_t i = 0; i < translations && r.ok; ++i) {
        const uint32_t pair = r.u32();
        // The low half is the language and the high half the code page: pair 0x00020001 gives
        // language 1 and code page 2.
        out.translations.push_back({static_cast<uint16_t>(pair & 0xFFFF), static_cast<uint16_t>(pair >> 16)});
    }
    // One value per key asked, in the same order; a key not found gives nullopt.
    for (size_t i = 0; i < keys.size() && r.ok; ++i) {
        const bool found = r.u8() != 0;
        std::string value = r.str();
        out.values.push_back(found ? std::optional<std::string>(std::move(value)) : std::nullopt);
    }
    if (!r.ok) throw WineFault(path_ + ": malformed version reply");
    return out;
}

}  // namespace zephel
