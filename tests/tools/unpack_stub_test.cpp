// The unpacking stub against images that the module's own does not hold: a
// small program whose code is followed by a payload and which writes that
// payload to standard output, packed by elf_trim and run (the riscv64 one
// under qemu-user, where the build made that stub). What comes out is what
// the stub unpacked: noise, long runs, repeats at the farthest offset, text.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image_lz.h"
#include "support/harness.h"

namespace {

using vtest::Bytes;

constexpr uint64_t kBase = 0x400000;
constexpr uint64_t kCodeAt = 0x100;  // the program, after the headers

void le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// write(1, payload, size); exit_group(0)
Bytes writer_x86_64(uint32_t payload, uint32_t size) {
    Bytes code = {0xbf, 1, 0, 0, 0, 0xbe};  // mov $1,%edi; mov $payload,%esi
    le32(code, payload);
    code.push_back(0xba);  // mov $size,%edx
    le32(code, size);
    const uint8_t tail[] = {0xb8, 1, 0, 0, 0, 0x0f, 0x05,      // mov $1,%eax; syscall
                            0xb8, 231, 0, 0, 0, 0x31, 0xff, 0x0f, 0x05};  // exit_group(0)
    code.insert(code.end(), tail, tail + sizeof tail);
    return code;
}

// The same in RISC-V's base instructions, every one 32 bits wide.
Bytes writer_riscv64(uint32_t payload, uint32_t size) {
    enum : uint32_t { kZero = 0, kA0 = 10, kA1 = 11, kA2 = 12, kA7 = 17 };
    auto addi = [](uint32_t rd, uint32_t rs, uint32_t imm) { return (imm & 0xfff) << 20 | rs << 15 | rd << 7 | 0x13; };
    auto lui = [](uint32_t rd, uint32_t imm) { return (imm & 0xfffff) << 12 | rd << 7 | 0x37; };
    // An address below 2 GiB: lui takes the upper part rounded for the
    // sign of the lower 12 bits that addi adds.
    auto load = [&](Bytes& b, uint32_t rd, uint32_t value) {
        le32(b, lui(rd, (value + 0x800) >> 12));
        le32(b, addi(rd, rd, value));
    };
    const uint32_t kEcall = 0x73;
    Bytes code;
    le32(code, addi(kA0, kZero, 1));
    load(code, kA1, payload);
    load(code, kA2, size);
    le32(code, addi(kA7, kZero, 64));  // write
    le32(code, kEcall);
    le32(code, addi(kA0, kZero, 0));
    le32(code, addi(kA7, kZero, 94));  // exit_group
    le32(code, kEcall);
    return code;
}

#ifdef ELF_TRIM_PATH
const char* const kElfTrim = ELF_TRIM_PATH;
#else
const char* const kElfTrim = "";
#endif

// The processors whose stub this build packs with: the machine's own, and
// riscv64's where the build made its module and qemu-user is there.
struct Processor {
    const char* name;
    uint16_t machine;
    Bytes (*writer)(uint32_t payload, uint32_t size);
    const char* stub;
    const char* runner;  // null: run natively
};

std::vector<Processor> processors() {
    std::vector<Processor> all;
#if defined(ELF_TRIM_PATH) && defined(__x86_64__)
    all.push_back({"x86_64", EM_X86_64, writer_x86_64, UNPACK_STUB_PATH, nullptr});
#endif
#if defined(ELF_TRIM_PATH) && defined(RISCV64_UNPACK_STUB_PATH)
    all.push_back({"riscv64", EM_RISCV, writer_riscv64, RISCV64_UNPACK_STUB_PATH, QEMU_RISCV64_PATH});
#endif
    return all;
}

// A static executable laid out as the linker lays out the module: code and
// payload in one R+X segment from the file's start, a small RW segment with
// the module's marker and a .bss in a later page, and a GNU_STACK header.
Bytes writer_executable(const Processor& p, const Bytes& payload) {
    const size_t code_size_alone = p.writer(0, 0).size();
    const uint64_t payload_at = kCodeAt + code_size_alone;
    Bytes code = p.writer(static_cast<uint32_t>(kBase + payload_at), static_cast<uint32_t>(payload.size()));
    Bytes file(payload_at + payload.size(), 0);
    std::copy(code.begin(), code.end(), file.begin() + kCodeAt);
    std::copy(payload.begin(), payload.end(), file.begin() + payload_at);
    uint64_t code_size = file.size();
    while (file.size() % 16) file.push_back(0);
    uint64_t data_offset = file.size();
    const char marker[] = "xxxvODodO?";
    file.insert(file.end(), marker, marker + sizeof marker);

    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = p.machine;
    eh.e_version = EV_CURRENT;
    eh.e_entry = kBase + kCodeAt;
    eh.e_phoff = sizeof eh;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 3;
    Elf64_Phdr ph[3]{};
    ph[0].p_type = PT_LOAD;
    ph[0].p_flags = PF_R | PF_X;
    ph[0].p_vaddr = ph[0].p_paddr = kBase;
    ph[0].p_filesz = ph[0].p_memsz = code_size;
    ph[0].p_align = 0x1000;
    ph[1].p_type = PT_LOAD;
    ph[1].p_flags = PF_R | PF_W;
    ph[1].p_offset = data_offset;
    ph[1].p_vaddr = ph[1].p_paddr = ((kBase + code_size + 0xfff) & ~0xfffull) + 0x1000 + (data_offset & 0xfff);
    ph[1].p_filesz = sizeof marker;
    ph[1].p_memsz = 0x3000;
    ph[1].p_align = 0x1000;
    ph[2].p_type = PT_GNU_STACK;
    ph[2].p_flags = PF_R | PF_W;
    ph[2].p_align = 16;
    std::memcpy(file.data(), &eh, sizeof eh);
    std::memcpy(file.data() + sizeof eh, ph, sizeof ph);
    return file;
}

using vtest::noise;

TEST(UnpackStub, PackedProgramsWriteTheirPayloadBack) {
    if (processors().empty()) GTEST_SKIP() << "this build packs no module (sanitizer build, or not x86-64)";
    Bytes text;
    for (int i = 0; i < 2000; i++) {
        std::string line = "entry " + std::to_string(i * 37 % 501) + " of a listing\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // 500 noise bytes again at the farthest offset, across text.
    Bytes far = noise(500, 1);
    while (far.size() < image_lz::kMaxOffset) far.push_back(text[far.size() % text.size()]);
    Bytes block(far.begin(), far.begin() + 500);
    far.insert(far.end(), block.begin(), block.end());
    Bytes runs = noise(100, 3);
    runs.insert(runs.end(), 100000, 0);
    runs.insert(runs.end(), 3000, 0xaa);
    Bytes mixed = noise(3000, 4);
    mixed.insert(mixed.end(), text.begin(), text.end());
    Bytes head(mixed.begin(), mixed.begin() + 3000);
    mixed.insert(mixed.end(), head.begin(), head.end());

    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {{"text", text}, {"far", far}, {"runs", runs}, {"mixed", mixed}};
    vtest::TempDir dir;
    for (const Processor& p : processors()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            std::string path = vtest::write_file(dir / (std::string(p.name) + "-" + c.name),
                                                 writer_executable(p, c.payload), true);
            vtest::Run pack;
            pack.args = {path, p.stub};
            vtest::Result packed = vtest::run_program(kElfTrim, pack);
            ASSERT_EQ(packed.status, 0) << packed.err;
            vtest::Run run;
            if (p.runner) run.args = {path};
            vtest::Result result = vtest::run_program(p.runner ? p.runner : path, run);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(result.out == vtest::bytes_to_string(c.payload)) << result.out.size() << " bytes";
        }
    }
}

}  // namespace
