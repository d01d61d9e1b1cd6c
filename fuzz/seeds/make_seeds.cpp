// Writes the seed corpora of the fuzz targets: make_seeds <corpus folder>
// <fixtures folder>. Images, packs, archives and compiled data are made with
// our own writers so that each seed is small and reaches deep into its
// reader; text seeds are written out here. Run by hand when a reader's
// format changes; the results are kept in fuzz/corpus/.

#include "core/fs/pack_file.h"
#include "core/image/kimage.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet.h"
#include "core/string/kstring.h"
#include "support/fuzz_support.h"
#include "support/test_module.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"

#include <brotli/encode.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set by main before any seed is made; put resolves its folders against it.
fs::path corpus;

void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    // An existing folder is fine and an existing file is truncated, so a rerun replaces seeds of
    // the same name but leaves others in place.
    const fs::path folder = corpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::string str(const KString& s)
{
    // Copies by length, because images and compressed data can hold NUL bytes.
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}
// A literal with its inner NUL bytes.
template <size_t N>
std::string bytes(const char (&literal)[N])
{
    // N counts the terminator, which is dropped: "\x04\x00" yields two bytes.
    return std::string(literal, N - 1);
}
// Puts one control byte in front of the input. It is a char of its own because a NUL at the start
// of a literal would end the string there.
std::string with(char control, const std::string& rest)
{
    return std::string(1, control) + rest;
}

std::string brotli(const std::string& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    // Goes in as the room in out and comes back as the number of bytes written; the resize then
    // cuts off the rest.
    size_t size = out.size();
    BrotliEncoderCompress(5, 16, BROTLI_MODE_GENERIC, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
        &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

void json()
{
    put("json", "object",
        with('\xff', "{\"a\": [1, 2.5, -0, 1e300, \"x\\u00e9\\n\"], \"b\": {\"c\": null, \"d\": true}}"));
    put("json", "relaxed", with('\xff', "// note\n{bare: undefined, half: .5, whole: 5., /* c */ \"s\": 'q'}"));
    put("json", "strict", with('\0', "[[], {}, \"\\ud83d\\ude00\", -12345678901234567890, 0.1]"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and the last
    // entry is the largest finite double.
    put("json", "numbers", with('\xff', "[NaN, Infinity, -Infinity, 9007199254740993, 1.7976931348623157e308]"));
}

void pack()
{
    PackFile plain;
    plain.appendData(KString("a.txt"), KString("abc"), PackFile::Plain);
    plain.appendData(KString("masked"), KString("hidden text"), PackFile::Masked);
    plain.appendData(KString("shifted"), KString("shifted text"), PackFile::Shifted);
    // Two hundred equal bytes, so that compression has something to shrink.
    plain.appendData(KString("deep/zipped"), KString(200, 'z'), PackFile::Compressed);
    put("pack", "modes", with('\0', str(plain.image())));
    PackFile sections;
    PackFile::Content content;
    content.appendSection(0, KString("first"));
    // The section numbers skip from 0 to 3 to leave a gap in the sequence.
    content.appendSection(3, KString("second"));
    content.appendAlias(5, 3);
    sections.append(KString("sections"), content, PackFile::Plain);
    sections.appendExportHash();
    put("pack", "sections", with('\0', str(sections.image())));
    // The same pack as in "modes", here wrapped in brotli and marked by another control byte.
    put("pack", "bfs", with('\1', brotli(str(plain.image()))));
}

void zip()
{
    // zipOpen is given a path, so each archive passes through this one scratch file, which is
    // removed before the next is made.
    const fs::path file = fs::temp_directory_path() / "kivo-seed.zip";
    auto make = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                    int method) {
        zipFile z = zipOpen(file.c_str(), APPEND_STATUS_CREATE);
        for (const auto& [entry, bytes] : entries) {
            // Zeroed, so no clock time gets into the archive.
            zip_fileinfo info{};
            zipOpenNewFileInZip(z, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, 6);
            zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(bytes.size()));
            zipCloseFileInZip(z);
        }
        // Closing writes the central directory, so the file can be read back only after this.
        zipClose(z, nullptr);
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        put("zip", name, text.str());
        fs::remove(file);
    };
    make("deflated", {{"a.txt", "hello hello hello"}, {"dir/", ""}, {"dir/b.txt", "b"}}, Z_DEFLATED);
    // Method 0 stores the bytes uncompressed.
    make("stored", {{"one", "1"}}, 0);
    // Names that point out of the target folder: by a leading "..", by an absolute path, and by
    // "ok/../../up", which goes one level down and two up.
    make("escaping", {{"../outside", "x"}, {"/absolute", "y"}, {"ok/../../up", "z"}}, Z_DEFLATED);
}

void compress()
{
    const KString text("the quick brown fox jumps over the lazy dog, the quick brown fox");
    put("compress", "zlib", with('\0', str(KString::compress(text))));
    put("compress", "zlib-empty", with('\0', str(KString::compress(KString("")))));
    put("compress", "brotli", with('\1', brotli(str(text))));
    // Two extra bytes stand between the control byte and the stream; bytes() keeps the second one,
    // a NUL.
    put("compress", "brotli-hint", with('\2', bytes("\x04\x00") + brotli(str(text))));
}

// Every fixture (they are a few bytes each), its folder's index as the
// control byte (the order of Parser::StartToken) with dollar identifiers on.
void parser(const fs::path& fixtures)
{
    // The position of a name becomes part of its seeds' control byte, so reordering the list
    // changes what the seeds mean.
    static const char* const starts[] = {"program", "qualified-id", "constraint", "event-handler", "script-binding",
        "binding-statement", "static-config", "array-binding", "object-binding", "behavior-on-list", "argument-list",
        "statement", "expression", "statement-list", "transition-trigger"};
    for (int i = 0; i < 15; ++i) {
        for (const auto& entry : fs::directory_iterator(fixtures / "parser" / starts[i])) {
            // Larger fixtures are left out to keep the corpus small.
            if (entry.path().extension() != ".txt" || entry.file_size() > 2000)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // The folder name in front keeps fixtures of the same name in two folders from
            // overwriting each other. Indexes 0 to 14 fit in the low four bits, so 0x10 can be
            // added freely: "expression", index 12, gets 0x1c.
            put("parser", std::string(starts[i]) + "-" + entry.path().stem().string(),
                with(char(i | 0x10), text.str()));
        }
    }
    // The low four bits are 15, an index that no folder above uses.
    put("parser", "lexer-only", with('\x3f', "Item { id: a; b: 0x1F + 1e3 / `t${x}` ; s: \"\\u00e9\" /re+/g }"));
}

// A module image with the test class's vtable words replaced by the marker
// that the target replaces back.
std::string marked(const KString& image)
{
    std::string bytes = str(image);
    // This address can differ from one process to the next, so it must not end up in a stored
    // seed.
    const void* vtable = TestNative::componentType()->vtable;
    // Looks only at offsets that are multiples of 8 and ignores a shorter tail: an image of 20
    // bytes is tested at 0 and 8. The comparison covers 8 bytes of the pointer, so pointers must
    // be 64 bits wide.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        if (std::memcmp(bytes.data() + at, &vtable, 8) == 0)
            std::memcpy(bytes.data() + at, &KivoFuzz::VtableMarker, 8);
    }
    return bytes;
}

void vmImage()
{
    put("vm_image", "encoded", marked(TestModule::buildImage(true)));
    put("vm_image", "raw", marked(TestModule::buildImage(false)));
    // This image holds just the type hooks and is stored as written, without marked.
    FrozenImageWriter writer;
    writer.addTypeHook(TestNative::componentType()->index, KString("text"));
    writer.writeTypeHooks();
    put("vm_image", "type-hooks", str(writer.image()));
}

void stringsTable()
{
    put("strings_table", "file",
        with('\0', "// greeting\n\"hi\" = \"Hi\\n\\\"you\\\"\";\n/* block */\n\"tab\" = \"a\\tb \\u00E9\";\n"));
    // Each entry breaks the form in its own way: a missing equals sign, an unquoted key, and a
    // string that never ends.
    put("strings_table", "broken", with('\0', "\"a\" = \"1\";\n\"b\" \"2\";\nc = 3; \"d\" = \"4"));
    // NUL bytes separate the tables, hence bytes(). The literal is split after \x96 because a hex
    // escape takes in every hex digit that follows, and the "ff" would become part of it.
    put("strings_table", "tables",
        with('\1',
            bytes("\"hello\" = \"Hello\";\0\"hello\" = \"Bonjour\";\0\"open\" = \"\xC3\x96"
                  "ffnen\";")));
}

void image()
{
    // The divisors are the largest coordinates, so each channel covers its full range: alpha goes
    // from 0 at (0, 0) to 5/5 = 1 at (3, 2).
    KImage small(4, 3, KImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            small.setPixel(x, y, Color::fromRgbF(x / 3.0f, y / 2.0f, 0.5f, (x + y) / 5.0f));
    KImage one(1, 1, KImage::Format_RGB32);
    one.fill(Color::fromRgbF(1, 0, 0));
    // JPEG codes blocks of 8 by 8 pixels, so 17 by 5 leaves partly filled blocks in both
    // directions.
    KImage wide(17, 5, KImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
            wide.setPixel(x, y, Color::fromRgbF(x / 16.0f, 0.2f, y / 4.0f));
    put("image", "small.png", with('\1', str(small.encode(KImage::FileFormat_PNG))));
    put("image", "one.png", with('\x2e', str(one.encode(KImage::FileFormat_PNG))));
    put("image", "wide.jpg", with('\1', str(wide.encode(KImage::FileFormat_JPEG))));
    put("image", "one.jpg", with('\0', str(one.encode(KImage::FileFormat_JPEG))));
}

void text()
{
    // The control byte, 0 to 13 in this function, goes with the kind of text; seeds of one kind
    // share it. These first three spell the same moment in the three HTTP date forms.
    put("text", "http-date", with(0, "Sun, 06 Nov 1994 08:49:37 GMT"));
    put("text", "http-date-old", with(0, "Sunday, 06-Nov-94 08:49:37 GMT"));
    put("text", "http-date-asctime", with(0, "Sun Nov  6 08:49:37 1994"));
    put("text", "iso-date", with(1, "2020-05-06T07:08:09.25+02:00"));
    // One microsecond before the Unix epoch, so the time is negative.
    put("text", "iso-date-space", with(1, "1969-12-31 23:59:59.999999Z"));
    put("text", "color", with(2, "#80ff00cc"));
    put("text", "color-name", with(2, "lightsteelblue"));
    put("text", "color-wide", with(3, bytes("#\0a\0b\0c\0")));
    // The literal begins with a NUL, so without bytes() it would turn into an empty string and
    // only the pattern would remain.
    put("text", "format-number", with(4, bytes("\0\0\0\0\0\x4a\x93\x40") + "#,##0.00;(#)"));
    put("text", "arg", with(5, bytes("%1 of %2, %L1 %99 %0\0x")));
    // Mixes valid references with one that lacks its semicolon and one far beyond the last Unicode
    // code point, 0x10FFFF.
    put("text", "html", with(6, "&amp;&lt;&#x1F600;&#65;&notin;&noti &#xffffffff;"));
    put("text", "base64", with(7, "YWJj ZA==\n"));
    // Has two good escapes' worth of UTF-8 for one letter, a pair that is not hex, and a percent
    // sign with nothing after it.
    put("text", "percent", with(8, "a%20b%zz%C3%A9%"));
    // Two lines: an absolute URL, then a relative one with dot segments.
    put("text", "url", with(9, "https://user@Host.test:8443/a/../b/c.txt?q=1#frag\n../d/./e"));
    put("text", "url-file", with(9, "file:///tmp/x/y.tar.gz\nbuiltin:/a"));
    // Has the 5 + 3 * 4 = 17 words that DFVectorPath::fromText asks for; the bounds 0.5 and 4.5
    // put the right side at 5.
    put("text", "vector-path",
        with(10,
            "DFVectorPath::Hint(CurvedShapeMask|OddEvenFill) 0.5 0 4.5 4 MoveToElement 0.5 0 "
            "CurveToElement 1 2 CurveToDataElement 3 4 CurveToDataElement 5 0.25"));
    put("text", "cache-record",
        with(11,
            "Cache-Control: max-age=60, no-cache=\"Set-Cookie, X\", private\n"
            "Age: 12\nDate: Sun, 06 Nov 1994 08:49:37 GMT\nEtag: \"x\"\nVary: Accept"));
    put("text", "cookie",
        with(12,
            "s=1; Domain=example.test; Path=/x; Secure; HttpOnly; Expires=Wed, 21 Oct 2015 07:28:00 GMT\n"
            "https://www.example.test:8443/a/b?q"));
    put("text", "number", with(13, "-1.5e-7"));
}

void debuggerValues()
{
    DebuggerVariant enumValue(3u);
    enumValue.setEnumText(KString("TopLeft"));
    std::vector<DebuggerVariant> values = {
        DebuggerVariant(),
        DebuggerVariant(true),
        DebuggerVariant(-42),
        enumValue,
        DebuggerVariant(0.1f),
        DebuggerVariant(1e300),
        DebuggerVariant(KString("text")),
        DebuggerVariant(KString::fromUtf16(u"\u00e9t\u00e9", 3)),
        DebuggerVariant::withText(7, KString("https://example.org")),
        DebuggerVariant(Color::fromRgbF(1, 0.5f, 0)),
    };
    std::string all;
    for (size_t i = 0; i < values.size(); ++i) {
        // A fresh packet per value, so that its payload holds this value alone.
        KCPacket packet;
        values[i].write(packet);
        all += str(packet.payload());
        // Of the ten values, 0, 3, 6 and 9 also get a seed of their own; the sequence below has
        // them all back to back.
        if (i % 3 == 0)
            put("debugger_values", "value-" + std::to_string(i), str(packet.payload()));
    }
    put("debugger_values", "sequence", all);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder> <fixtures folder>\n");
        return 2;
    }
    // Must come before the calls below, which all write through put.
    corpus = argv[1];
    json();
    pack();
    zip();
    compress();
    parser(argv[2]);
    vmImage();
    stringsTable();
    image();
    text();
    debuggerValues();
    return 0;
}
