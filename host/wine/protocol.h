// The messages between WineBackend (Linux) and gau_host.exe (the Win32 host
// program run under Wine), over two pipes of their own (file descriptors 3
// and 4 of the host program; its standard output is the module's), and the
// progress of a batch in a file (descriptor 6).
// Compiled on both sides, so it uses nothing but fixed-width types.
//
// Every message is a frame: a 32-bit length of what follows, a one-byte code,
// then the payload. All numbers are little-endian; a string or a byte block
// is a 32-bit length and its bytes. The host program first sends an Ok reply
// unasked, once it is ready, then answers each request with exactly one
// reply, in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/gau/call_contract.h"

namespace zephel::wire {

enum class Request : uint8_t {
    Load = 1,      // path (UTF-8, Windows spelling)  -> LoadReply
    Free,          // -                               -> u32: programs the module started, now ended; FreeLibrary
    Read,          // u32 address, u32 length         -> the bytes
    Write,         // u32 address, bytes              -> nothing
    Call,          // gau::CallKind, u32 routine, u32 count, u32 values[count] -> CallReply
    Bitmap,        // u32 id                          -> u8 found, bytes: the resource as stored
    LoadedBitmap,  // u32 id                          -> u32 width, height, bits per pixel, bytes: 32-bit pixels
    Version,       // u32 count, strings: keys        -> VersionReply
    Quit,          // -                               -> nothing; the program ends, and what the module started
    Batch,         // u32 batch number, u32 count, steps -> BatchReply
};

// A step of a batch: one Write or Call request's payload, after its code.
enum class StepCode : uint8_t { Write = 1, Call = 2 };

enum class Reply : uint8_t {
    Ok = 0,
    Refused = 1,  // payload: one string, what Windows or the host program said
    Ending = 2,   // as Refused, and the host program ends (a fault it cannot back out of)
};

struct ServiceRecord {
    int32_t index;
    uint32_t first, second;
};

// What the host program writes at the start of descriptor 6 before it
// makes each call of a batch, so that a call that never returns, or ends
// the program, can be named.
struct BatchProgress {
    uint32_t batch;  // the batch's number, as the request gave it
    uint32_t step;   // the call's index among the batch's steps
};

// Steps one batch holds at most.
constexpr uint32_t kBatchStepLimit = 4096;

// Service calls one call may make before it is stopped.
constexpr uint32_t kServiceCallLimit = 1024;

class Writer {
public:
    std::vector<uint8_t> bytes;
    Writer& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& u64(uint64_t v) { return raw(&v, 8); }
    Writer& block(const void* data, uint32_t size) {
        u32(size);
        return raw(data, size);
    }
    Writer& str(const std::string& s) { return block(s.data(), static_cast<uint32_t>(s.size())); }
    Writer& raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    // The finished frame: length, code, payload.
    std::vector<uint8_t> frame(uint8_t code) const {
        std::vector<uint8_t> out(5);
        const uint32_t length = static_cast<uint32_t>(bytes.size() + 1);
        std::memcpy(out.data(), &length, 4);
        out[4] = code;
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
};

// Reads a payload; a read past its end sets `ok` to false and gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool ok = true;
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint32_t u32() {
        uint32_t v = 0;
        take(&v, 4);
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        take(&v, 8);
        return v;
    }
    std::vector<uint8_t> block() {
        const uint32_t n = u32();
        if (!ok || n > static_cast<size_t>(end_ - p_)) {
            ok = false;
            return {};
        }
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        return v;
    }
    std::string str() {
        const std::vector<uint8_t> b = block();
        return std::string(b.begin(), b.end());
    }
    bool done() const { return p_ == end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    void take(void* out, size_t n) {
        if (!ok || n > static_cast<size_t>(end_ - p_)) {
            ok = false;
            return;
        }
        std::memcpy(out, p_, n);
        p_ += n;
    }
};

// Load reply: u32 base, size of image, library entry (absolute, 0 for none),
// Linkage, ImportTable, services table; u32 section count, then per section:
// string name, u32 rva, virtual size, characteristics; then the module's
// file name as Windows reports it (string).
//
// Call reply: u32 EAX; u64 bits of ST(0) stored as a double (value callbacks);
// u32 service count, ServiceRecord each; u32 breach count, gau::BreachRecord
// each (u32 kind, a, b, c, d, e).
//
// Batch reply: u32 count of steps made, then per step u8 0 and the Write or
// Call reply's payload, or u8 1 and what refused it (a string). The steps
// stop after a refused one, or a call that broke the calling contract.
//
// Version reply: u8 found; fixed part (52 bytes, as VerQueryValue gives "\");
// u32 translation count, u16 language and u16 code page each; per key asked:
// u8 found and the value (UTF-8).

}  // namespace zephel::wire
