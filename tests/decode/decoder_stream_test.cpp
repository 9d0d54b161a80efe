// Hand-built compressed streams run through the real module: the forms an
// encoder does not emit by itself, where the archive stands after a stream,
// damaged streams and the decoder's limits, garbled streams, the indicator.
#include <gtest/gtest.h>
#include <unistd.h>

#include "stream_builder.h"
#include "support/harness.h"

namespace {

using streams::BitWriter;
using streams::Code;
using streams::Lengths;
using vtest::Bytes;

// Every main symbol has a code: bytes and most lengths in 9 bits, the
// lengths 3 and 4 (symbols 256, 257) in 8 bits.
Code flat_main() {
    Lengths l(kMainSymbols, 9);
    l[256] = l[257] = 8;
    return Code(l);
}

// Every position class: 0..14 in 4 bits, 15 and 16 in 5 bits.
Code flat_positions() {
    Lengths l(kPositionSymbols, 4);
    l[15] = l[16] = 5;
    return Code(l);
}

// Writes symbols and keeps the bytes they stand for.
struct Script {
    Code main = flat_main();
    Code positions = flat_positions();
    BitWriter w;
    Bytes out;

    void header(uint16_t size_field) { streams::put_block_header(w, size_field, main, positions); }
    void literal(uint8_t b) {
        main.put(w, b);
        out.push_back(b);
    }
    void literals(size_t count) {
        for (size_t i = 0; i < count; i++) literal((uint8_t)(out.size() * 7 + out.size() / 251));
    }
    void match(int length, uint32_t p) {
        streams::put_match(w, main, positions, length, p);
        streams::copy_match(out, length, p);
    }
};

vtest::Result run_archive(const std::vector<zof::Entry>& entries, const std::vector<std::string>& args,
                          const std::string& cwd = "") {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "s.exe",
                                       zof::build_archive(zof::make_main_header("s.zof"), entries));
    vtest::Run run;
    run.args = args;
    run.cwd = cwd;
    return vtest::run_sfx(sfx, run);
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Tests and extracts one compressed entry; checks the verdict and the bytes.
void expect_decodes(const Bytes& stream, const Bytes& expected, uint8_t method = 1) {
    zof::Entry e = streams::compressed_entry("data.bin", stream, expected);
    e.header.method = method;
    vtest::Result t = run_archive({e}, {"-t", "-i"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(count_of(t.out, "OK   \n"), 1) << t.out;
    vtest::TempDir out;
    vtest::Result x = run_archive({e}, {"-x", "-y", "-i"}, out.path());
    EXPECT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(vtest::read_file(out / "data.bin"), expected);
}

struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
};

// The main alphabet's constant form with a literal: every symbol is that
// byte and takes no bits.
Case constant_literal() {
    BitWriter w;
    w.put(1000, kBlockSizeBits);           // block size
    streams::put_aux_constant(w, 0);       // length code: unused
    streams::put_main_constant(w, 'Z');    // main: always 'Z'
    streams::put_aux_constant(w, 0);       // positions: unused
    return {"constant literal", w.bytes(), Bytes(1000, 'Z')};
}

// A one-symbol block, then a block whose constant main symbol is a match
// with a constant position class: the byte repeats with no bits at all.
Case constant_match() {
    BitWriter w;
    w.put(1, kBlockSizeBits);              // block 1: one symbol
    streams::put_aux_constant(w, 0);
    streams::put_main_constant(w, 'Q');    // the byte 'Q'
    streams::put_aux_constant(w, 0);
    w.put(3, kBlockSizeBits);              // block 2: three symbols
    streams::put_aux_constant(w, 0);
    streams::put_main_constant(w, 10 + kMatchSymbolBias);  // match of 10
    streams::put_aux_constant(w, 0);       // position class 0: distance 1
    return {"constant match", w.bytes(), Bytes(31, 'Q')};
}

// The length code's constant form: all 256 byte lengths are 10 - 2 = 8 and
// take no bits, so every literal's code is the byte itself.
Case constant_length_code() {
    BitWriter w;
    Bytes text;
    for (int i = 0; i < 600; i++) text.push_back((uint8_t)(i * 37 + 5));
    w.put((uint32_t)text.size(), kBlockSizeBits);
    streams::put_aux_constant(w, 8 + kLengthCodeBias);  // every length 8
    w.put(256, kMainCountBits);            // 256 lengths, no bits each
    streams::put_aux_constant(w, 0);       // positions: unused
    w.append(text);                        // the codes: the bytes themselves
    return {"constant length code", w.bytes(), text};
}

// Codes up to 16 bits in all three alphabets, reached through the tree:
// lengths 1..16 and 16 once more on 17 symbols of each (a complete code),
// the length code with 19 symbols over 1..12, 14, 14, 15, 15, 15, 16, 16.
Case long_codes() {
    std::vector<int> main_symbols;
    for (int s = 'a'; s <= 'm'; s++) main_symbols.push_back(s);
    for (int s : {256, 300, 400, 509}) main_symbols.push_back(s);
    Lengths main(kMainSymbols, 0), positions(kPositionSymbols, 0);
    for (int i = 0; i < 17; i++) {
        uint8_t len = (uint8_t)(i < 2 ? 16 : 17 - i);
        main[main_symbols[i]] = len;       // 'a', 'b' 16 bits .. 509 1 bit
        positions[i] = len;                // classes 0, 1 16 bits .. 16 1 bit
    }
    // Length-code symbols: the lengths 13..16 of the main code (15..18)
    // and the zero runs get the long codes.
    Lengths lc = {14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 15, 16};
    Code length_code(lc), main_code(main), position_code(positions);
    BitWriter w;
    Bytes out;
    w.put(0, kBlockSizeBits);              // 65536 symbols, more than used
    streams::put_aux_lengths(w, lc, true);
    streams::put_main_lengths(w, main, length_code);
    streams::put_aux_lengths(w, positions, false);
    // 17000 literals over 'a'..'m', so that class 15 (16384..32767) fits.
    for (int i = 0; i < 17000; i++) {
        uint8_t b = (uint8_t)('a' + (i * 5 + i / 13) % 13);
        main_code.put(w, b);
        out.push_back(b);
    }
    int lengths[] = {3, 300 - kMatchSymbolBias, 400 - kMatchSymbolBias, 256};
    for (int c = 0; c <= 15; c++) {
        uint32_t p = c == 0 ? 0 : (1u << (c - 1)) + (c >= 2 ? 1 : 0);
        streams::put_match(w, main_code, position_code, lengths[c % 4], p);
        streams::copy_match(out, lengths[c % 4], p);
    }
    return {"codes through the tree", w.bytes(), out};
}

// A block size of 0 holds 65536 symbols: the next header follows them.
Case block_of_65536() {
    BitWriter w;
    w.put(0, kBlockSizeBits);              // 65536 symbols
    streams::put_aux_constant(w, 0);
    streams::put_main_constant(w, 'A');
    streams::put_aux_constant(w, 0);
    w.put(5, kBlockSizeBits);              // then 5
    streams::put_aux_constant(w, 0);
    streams::put_main_constant(w, 'B');
    streams::put_aux_constant(w, 0);
    Bytes out(65536, 'A');
    out.insert(out.end(), 5, 'B');
    return {"block size 0", w.bytes(), out};
}

// Lengths 3 and 256 (symbols 256 and 509); position 26623, which copies the
// bytes produced a whole window earlier, and position 0; a match that runs
// over the end of the window; one whose source does.
Case window_edges() {
    Script s;
    s.header(0);
    s.literals(kWindowSize);
    s.match(3, kWindowSize - 1);           // symbol 256, the farthest position
    s.match(256, 0);                       // symbol 509, distance 1
    s.literals(2 * kWindowSize - 10 - s.out.size());
    s.match(100, 1000);                    // writes over the end of the window
    s.match(150, 200);                     // at 90: reads over the end of the window
    s.literals(3);
    return {"window edges", s.w.bytes(), s.out};
}

TEST(DecoderStream, DecodesEveryFormOfCode) {
    for (const Case& c : {constant_literal(), constant_match(), constant_length_code(), long_codes(),
                          block_of_65536(), window_edges()}) {
        SCOPED_TRACE(c.name);
        expect_decodes(c.stream, c.expected);
    }
}

TEST(DecoderStream, EveryNonZeroMethodDecodesAlike) {
    Case c = window_edges();
    for (uint8_t method : {2, 3, 4, 255}) {
        SCOPED_TRACE(method);
        expect_decodes(c.stream, c.expected, method);
    }
}

// The reader runs 16 bits ahead of the last bit used, so after a stream the
// archive stands behind that bit's byte plus two more, even with more data
// left: a second entry placed exactly there is read. Decoding stops at the
// original size, at the block's last symbol, without reading another header.
TEST(DecoderStream, NextHeaderIsReadTwoBytesBehindTheLastUsedByte) {
    for (int count = 1; count <= 9; count++) {
        SCOPED_TRACE(count);
        Script s;
        s.header((uint16_t)count);
        s.literals(count);                 // 9 bits each: every bit offset in the last byte
        Bytes data = s.w.bytes();
        data.push_back(0xA5);              // the two bytes of lookahead
        data.push_back(0x5A);
        zof::Entry second = zof::make_stored_entry("second.txt", vtest::string_to_bytes("after"));
        zof::append_header(data, second.header);
        data.insert(data.end(), second.data.begin(), second.data.end());
        zof::append_end_header(data);
        data.insert(data.end(), 7, 0xEE);  // never reached
        zof::Entry first = streams::compressed_entry("first.bin", data, s.out);

        vtest::Result r = run_archive({first}, {"-t", "-i"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "OK   \n"), 2) << r.out;
        EXPECT_NE(r.out.find("Testing second.txt\n"), std::string::npos) << r.out;
    }
}

TEST(DecoderStream, NoDataReadsAsZeroBitsAndLeavesTheArchiveWhereItWas) {
    // Zero bits: a 65536-symbol block whose main symbol is constantly 0.
    zof::Entry empty = streams::compressed_entry("zeros.bin", {}, Bytes(40000, 0));
    zof::Entry next = zof::make_stored_entry("next.txt", vtest::string_to_bytes("next"));
    vtest::Result r = run_archive({empty, next}, {"-t", "-i"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "OK   \n"), 2) << r.out;
}

TEST(DecoderStream, StreamCutShortGoesOnWithZeroBitsToADataError) {
    Case c = window_edges();
    Bytes cut(c.stream.begin(), c.stream.begin() + c.stream.size() / 2);
    zof::Entry e = streams::compressed_entry("cut.bin", cut, c.expected);
    zof::Entry next = zof::make_stored_entry("next.txt", vtest::string_to_bytes("next"));
    vtest::Result r = run_archive({e, next}, {"-t", "-i"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Data error!\n"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "OK   \n"), 1) << r.out;  // the next entry
}

// The indicator shows at each full window, and a match that fills the
// window counts in full: 26620 + 256 of 30000 bytes is 89%, not 88%.
TEST(DecoderStream, IndicatorAtEachFullWindowCountsTheWholeMatch) {
    Script s;
    s.header(0);
    s.literals(kWindowSize - 4);
    s.match(256, 0);
    s.literals(30000 - s.out.size());
    vtest::Result r = run_archive({streams::compressed_entry("ind.bin", s.w.bytes(), s.out)}, {"-t"});
    EXPECT_NE(r.out.find("Testing ind.bin\n     30000 bytes,    0%\b\b\b\b\b  89%\b\b\b\b\bOK   \n"),
              std::string::npos)
        << r.out;
}

// Garbled streams: the password cursor runs on over the whole stream, and
// over the zero bytes behind its end, which are unscrambled too.
TEST(DecoderStream, GarbledStreamsDecodeWithThePassword) {
    const std::string password = "abc";
    Case c = long_codes();
    {
        SCOPED_TRACE("whole stream");
        zof::Entry e = streams::compressed_entry("g.bin", c.stream, c.expected);
        e.header.entry_flags |= kFlagGarbled;
        e.header.garble_modifier = 0x5A;
        zof::garble(e.data.data(), e.data.size(), password, 0x5A);
        vtest::Result r = run_archive({e}, {"-t", "-i", "-g" + password});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "OK   \n"), 1) << r.out;
    }
    {
        // The modifier makes the last stream byte garble to 0, so the
        // stream may stop one byte early: the zero byte that the reader
        // makes up in its place unscrambles to the byte that was cut.
        SCOPED_TRACE("last byte cut");
        Bytes stream = c.stream;
        ASSERT_NE(stream.back(), 0);
        size_t last = stream.size() - 1;
        uint8_t modifier = (uint8_t)(stream.back() - (uint8_t)password[last % password.size()]);
        zof::garble(stream.data(), stream.size(), password, modifier);
        ASSERT_EQ(stream.back(), 0);
        stream.pop_back();
        zof::Entry e = streams::compressed_entry("g.bin", stream, c.expected);
        e.header.entry_flags |= kFlagGarbled;
        e.header.garble_modifier = modifier;
        vtest::Result r = run_archive({e}, {"-t", "-i", "-g" + password});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "OK   \n"), 1) << r.out;
    }
}

// Damaged streams and the decoder's limits. Each stream starts with a
// block size; what follows is the damaged part.
struct Damage {
    const char* name;
    void (*write)(BitWriter& w);
};

void full_length_code(BitWriter& w) { streams::put_aux_lengths(w, streams::full_length_code().lengths, true); }

void main_of(BitWriter& w, const Lengths& main) {
    full_length_code(w);
    streams::put_main_lengths(w, main, streams::full_length_code());
}

void valid_header_then_position(BitWriter& w, int position_class, uint32_t extra) {
    Code main = flat_main(), positions = flat_positions();
    streams::put_main_lengths(w, main.lengths, streams::full_length_code());
    streams::put_aux_lengths(w, positions.lengths, false);
    main.put(w, 'x');                                  // a literal
    main.put(w, 3 + kMatchSymbolBias);                 // a match of 3
    positions.put(w, position_class);
    w.put(extra, position_class - 1);
}

Lengths with_one_more(Lengths l) {
    l.push_back(l.back());
    return l;
}

const Damage kDamages[] = {
    {"main lengths leave code space unused (1, 2)",
     [](BitWriter& w) { main_of(w, {1, 2}); }},
    {"length-code lengths overfill (1, 1, 1)",
     [](BitWriter& w) { streams::put_aux_lengths(w, {1, 1, 1}, true); }},
    {"main lengths overfill by a whole code space, with long codes",
     // 1, 2, 2, seven 3s, 4..12, 13, 13: twice the code space, which a
     // 16-bit sum sees as exactly full; the tree would be built over
     // codes that other codes already hold.
     [](BitWriter& w) {
         main_of(w, {1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13});
     }},
    {"position length 17",
     [](BitWriter& w) {
         main_of(w, Lengths(256, 8));
         w.put(3, kAuxCountBits);                      // three lengths:
         w.put(7, 3).repeat(1, 10).put(0, 1);          // 7 + 10 = 17,
         w.put(1, 3).put(1, 3);                        // then 1 and 1, a full code
     }},
    // Counts above the alphabet: the lengths that fit would make a complete
    // code, so only the count gives the damage away.
    {"length-code count 20 of 19",
     [](BitWriter& w) { streams::put_aux_lengths(w, with_one_more(streams::full_length_code().lengths), true); }},
    {"position count 18 of 17",
     [](BitWriter& w) {
         main_of(w, Lengths(256, 8));
         streams::put_aux_lengths(w, with_one_more(flat_positions().lengths), false);
     }},
    {"main count 511 of 510",
     [](BitWriter& w) { main_of(w, with_one_more(flat_main().lengths)); }},
    {"zero run past the main lengths",
     [](BitWriter& w) {
         full_length_code(w);
         w.put(510, kMainCountBits);
         streams::full_length_code().put(w, 2);        // 20 + 511 zero lengths
         w.put(511, kLongZeroRunBits);
     }},
    {"position 26624",
     [](BitWriter& w) {
         full_length_code(w);
         valid_header_then_position(w, 15, kWindowSize - (1u << 14));
     }},
    {"position 32768",
     [](BitWriter& w) {
         full_length_code(w);
         valid_header_then_position(w, 16, 0);
     }},
};

zof::Entry damaged_entry(const Damage& d) {
    BitWriter w;
    w.put(100, kBlockSizeBits);
    d.write(w);
    Bytes stream = w.bytes();
    stream.insert(stream.end(), 8, 0);
    return streams::compressed_entry("bad.bin", stream, Bytes(100, 'x'));
}

TEST(DecoderStream, DamagedStreamsStopWithBadFileData) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        vtest::TempDir out;
        vtest::Result r = run_archive({damaged_entry(d)}, {"-x", "-y", "-i"}, out.path());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 15), "\nBad file data\n") << r.out;
        EXPECT_EQ(count_of(r.out, "OK   \n"), 0) << r.out;
        EXPECT_NE(access((out / "bad.bin").c_str(), F_OK), 0) << "partial output left behind";
    }
}

TEST(DecoderStream, GarbledDamagedStreamStopsWithBadFileData) {
    zof::Entry e = damaged_entry(kDamages[0]);
    e.header.entry_flags |= kFlagGarbled;
    zof::garble(e.data.data(), e.data.size(), "pw", 0);
    vtest::Result r = run_archive({e}, {"-t", "-i", "-gpw"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 15), "\nBad file data\n") << r.out;
}

}  // namespace
