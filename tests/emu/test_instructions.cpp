// Instructions a gauge may not run, each patched into a copy of the shipped
// .gau at the start of a value callback: the call fails with a message that
// names the file, the routine, the address and the instruction, and the
// process lives on. Some of them end the process inside the emulator library
// when they reach it unchecked.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/emu/instruction_check.h"
#include "patch.h"

namespace {

using emu::EmulatedModule;
using gau::PeImage;
using namespace emu_test;

// Calls the patched callback; returns the fault's message.
std::string run_patched(const std::vector<uint8_t>& patch) {
    Emulated e(PeImage::parse(patched_gau(patch), "patched.gau"));
    EmulatedModule& m = e.m;
    m.install_services_table();
    const auto sites = callback_sites(e);
    auto gear = std::find_if(sites.begin(), sites.end(), [](auto& s) { return s.gauge == "UnderCarriage_Lever"; });
    std::string message = "(no fault)";
    try {
        m.call_value_callback(gear->callback, gear->element, "gear callback");
    } catch (const emu::EmulationFault& e) {
        message = e.what();
    }
    // The machine survives the refusal: another routine still runs.
    auto slat = std::find_if(sites.begin(), sites.end(), [](auto& s) { return s.gauge == "Airspeed_Indicator"; });
    if (slat != sites.end()) {
        EXPECT_NO_THROW(m.call_value_callback(slat->callback, slat->element, "airspeed"));
    }
    return message;
}

struct Refused {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* instruction;  // as the message quotes it
    const char* why;          // a fragment of the reason
};

class RefusedInstruction : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedInstruction, StopsTheCallWithTheRoutineAddressAndInstruction) {
    const Refused& c = GetParam();
    const std::string message = run_patched(c.bytes);
    char at[32];
    std::snprintf(at, sizeof at, "at 0x%x (.text+", 0x10000000u + gear_callback_site().rva);
    for (const std::string& part : {std::string("patched.gau: gear callback: would run `") + c.instruction + "` ",
                                   std::string(at), std::string(c.why), std::string("the simulator would crash")})
        EXPECT_NE(message.find(part), std::string::npos) << "missing \"" << part << "\" in: " << message;
    for (const char* library_text : {"uc_", "UC_ERR", "Unicorn", "capstone"})
        EXPECT_EQ(message.find(library_text), std::string::npos) << message;
}

const char* const PRIVILEGED = "a privileged instruction, which faults in a user-mode Windows process";
const char* const IO = "an I/O port instruction, which faults in a user-mode Windows process";
const char* const CONTROL = "a move to or from a control or debug register";
const char* const FAR = "a far transfer to another code segment";
const char* const INTERRUPT = "a software interrupt or system call";
const char* const SEGMENT = "a load of a segment register";

INSTANTIATE_TEST_SUITE_P(
    Patched, RefusedInstruction,
    ::testing::Values(
        // The emulator library aborts on these.
        Refused{"FarCallEax", {0xFF, 0xD8}, "lcall eax", "far call through a register"},
        Refused{"FarCallEcx", {0xFF, 0xD9}, "lcall ecx", "far call through a register"},
        Refused{"FarJumpEax", {0xFF, 0xE8}, "ljmp eax", "far jump through a register"},
        Refused{"FarJumpEbxWithPrefix", {0x66, 0xFF, 0xEB}, "ljmp ebx", "far jump through a register"},
        Refused{"LockedCompare", {0xF0, 0x38, 0x00}, "lock cmp byte ptr [eax], al", "lock prefix"},
        Refused{"LockedMove", {0xF0, 0x89, 0x08}, "lock mov dword ptr [eax], ecx", "lock prefix"},
        Refused{"LockedAddToRegister", {0xF0, 0x01, 0xC8}, "lock add eax, ecx", "lock prefix"},
        // Privileged and I/O instructions fault in ring 3.
        Refused{"Cli", {0xFA}, "cli", PRIVILEGED},
        Refused{"Sti", {0xFB}, "sti", PRIVILEGED},
        Refused{"Hlt", {0xF4}, "hlt", PRIVILEGED},
        Refused{"Wbinvd", {0x0F, 0x09}, "wbinvd", PRIVILEGED},
        Refused{"Invd", {0x0F, 0x08}, "invd", PRIVILEGED},
        Refused{"Clts", {0x0F, 0x06}, "clts", PRIVILEGED},
        Refused{"Lmsw", {0x0F, 0x01, 0xF0}, "lmsw ax", PRIVILEGED},
        Refused{"Lgdt", {0x0F, 0x01, 0x10}, "lgdt [eax]", PRIVILEGED},
        Refused{"Lidt", {0x0F, 0x01, 0x18}, "lidt [eax]", PRIVILEGED},
        Refused{"Invlpg", {0x0F, 0x01, 0x38}, "invlpg byte ptr [eax]", PRIVILEGED},
        Refused{"Rdmsr", {0x0F, 0x32}, "rdmsr", PRIVILEGED},
        Refused{"Wrmsr", {0x0F, 0x30}, "wrmsr", PRIVILEGED},
        Refused{"InFromPort", {0xEC}, "in al, dx", IO},
        Refused{"OutToPort", {0xEE}, "out dx, al", IO},
        Refused{"Insb", {0x6C}, "insb byte ptr es:[edi], dx", IO},
        Refused{"MoveFromCr0", {0x0F, 0x20, 0xC0}, "mov eax, cr0", CONTROL},
        Refused{"MoveToCr3", {0x0F, 0x22, 0xD8}, "mov cr3, eax", CONTROL},
        Refused{"MoveToDr7", {0x0F, 0x23, 0xF8}, "mov dr7, eax", CONTROL},
        // Interrupts, far transfers, segment loads, undefined opcodes.
        Refused{"Int2e", {0xCD, 0x2E}, "int 0x2e", INTERRUPT},
        Refused{"Sysenter", {0x0F, 0x34}, "sysenter", INTERRUPT},
        Refused{"Int3", {0xCC}, "int3", "a breakpoint"},
        Refused{"Iret", {0xCF}, "iretd", FAR},
        Refused{"Retf", {0xCB}, "retf", FAR},
        Refused{"FarCallImmediate", {0x9A, 0, 0, 0, 0, 0x23, 0}, "lcall 0x23:0", FAR},
        Refused{"FarCallMemory", {0xFF, 0x18}, "lcall [eax]", FAR},
        Refused{"MoveToDs", {0x8E, 0xD8}, "mov ds, eax", SEGMENT},
        Refused{"PopEs", {0x07}, "pop es", SEGMENT},
        Refused{"Ud2", {0x0F, 0x0B}, "ud2", "invalid-opcode fault"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault the processor raises while the module runs is named with the
// instruction that raised it.
TEST(ProcessorException, DivisionByZeroIsNamed) {
    const std::string message = run_patched({0x31, 0xC9, 0xF7, 0xF1});  // xor ecx, ecx; div ecx
    for (const char* part : {"patched.gau: gear callback: raised integer division by zero (0xC0000094) at", "(.text+", "(`div ecx`)"})
        EXPECT_NE(message.find(part), std::string::npos) << "missing \"" << part << "\" in: " << message;
}

// What a gauge may run passes the check: reads of segment registers, the
// lock prefix where the processor allows it, the unprivileged system reads.
TEST(InstructionChecker, LetsUserModeInstructionsThrough) {
    const emu::InstructionChecker checker;
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } allowed[] = {
        {{0x8C, 0xD8}, "mov eax, ds"},
        {{0xF0, 0x01, 0x08}, "lock add dword ptr [eax], ecx"},
        {{0xF0, 0x0F, 0xB1, 0x0A}, "lock cmpxchg dword ptr [edx], ecx"},
        {{0x0F, 0xA2}, "cpuid"},
        {{0x0F, 0x31}, "rdtsc"},
        {{0x9C}, "pushfd"},
        {{0xDD, 0x5C, 0x24, 0x04}, "fstp qword ptr [esp + 4]"},
        {{0xFF, 0x50, 0x60}, "call dword ptr [eax + 0x60]"},
        {{0xC2, 0x04, 0x00}, "ret 4"},
    };
    for (const auto& a : allowed) {
        const emu::InstructionCheck c = checker.check(a.bytes, 0x10001000);
        EXPECT_EQ(c.text, a.text);
        EXPECT_EQ(c.length, a.bytes.size()) << a.text;
        EXPECT_EQ(c.refusal, "") << a.text;
    }
}

}  // namespace
