// The unpacking stub against images that the module's own does not hold: a
// small x86-64 program whose code is followed by a payload and which writes
// that payload to standard output, packed by elf_trim and run. What comes out
// is what the stub unpacked: noise, long runs, repeats at the farthest
// offset, text.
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

// write(1, payload, size); exit_group(0)
Bytes writer_program(uint32_t payload, uint32_t size) {
    auto le32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    Bytes code = {0xbf, 1, 0, 0, 0, 0xbe};  // mov $1,%edi; mov $payload,%esi
    le32(code, payload);
    code.push_back(0xba);  // mov $size,%edx
    le32(code, size);
    const uint8_t tail[] = {0xb8, 1, 0, 0, 0, 0x0f, 0x05,      // mov $1,%eax; syscall
                            0xb8, 231, 0, 0, 0, 0x31, 0xff, 0x0f, 0x05};  // exit_group(0)
    code.insert(code.end(), tail, tail + sizeof tail);
    return code;
}

// A static executable laid out as the linker lays out the module: code and
// payload in one R+X segment from the file's start, a small RW segment with
// the module's marker and a .bss in a later page, and a GNU_STACK header.
Bytes writer_executable(const Bytes& payload) {
    const size_t code_size_alone = writer_program(0, 0).size();
    const uint64_t payload_at = kCodeAt + code_size_alone;
    Bytes code = writer_program(static_cast<uint32_t>(kBase + payload_at), static_cast<uint32_t>(payload.size()));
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
    eh.e_machine = EM_X86_64;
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
#if !defined(ELF_TRIM_PATH) || !defined(__x86_64__)
    GTEST_SKIP() << "this build packs no module (sanitizer build, or not x86-64)";
#else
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
    for (const auto& c : cases) {
        std::string path = vtest::write_file(dir.path() + "/" + c.name, writer_executable(c.payload), true);
        vtest::Run pack;
        pack.args = {path, UNPACK_STUB_PATH};
        vtest::Result packed = vtest::run_program(ELF_TRIM_PATH, pack);
        ASSERT_EQ(packed.status, 0) << c.name << ": " << packed.err;
        vtest::Result run = vtest::run_program(path, vtest::Run{});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(run.out == vtest::bytes_to_string(c.payload)) << c.name << ": " << run.out.size() << " bytes";
    }
#endif
}

}  // namespace
