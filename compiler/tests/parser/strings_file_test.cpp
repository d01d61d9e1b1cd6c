/*
 * Checks how .strings text becomes key and value entries, and how sets of such files become
 * per-language translation tables. The first test calls the parser directly with one source at a
 * time. The others go through Localisation, feeding it name and content pairs, a folder inside an
 * in-memory pack, and a real folder on disk, then reading results back with translate(). The
 * fixture registers the script tokenizer before each test body runs. Expected text is held as
 * UTF-8 bytes, and small helpers convert to and from KString.
 */
#include "compiler/parser/script_tokenizer.h"
#include "core/file/kfile.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/json/json_value.h"
#include "core/localisation/localisation.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>

namespace {

KString text(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}
std::string utf8(const KString& s)
{
    return KivoTest::utf8Text(s);
}

struct StringsFile : testing::Test {
    void SetUp() override { Silver::registerScriptTokenizer(); }
};

TEST_F(StringsFile, Entries)
{
    struct Case {
        const char* name;
        const char* source;
        // Independent of the entries: one broken entry makes the result false, yet the good ones
        // around it are kept. With "a" and "c" complete and "b" lacking its equals sign, the parse
        // returns false and still yields a and c.
        bool wellFormed;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"empty", "", true, {}},
        {"one", "\"hello\" = \"Hello\";", true, {{"hello", "Hello"}}},
        {"missing equals drops only that entry", "\"a\" = \"1\";\n\"b\" \"2\";\n\"c\" = \"3\";", false,
            {{"a", "1"}, {"c", "3"}}},
        {"later key wins", "\"a\" = \"first\"; \"a\" = \"second\";", true, {{"a", "second"}}},
        {"comments, escapes and blank lines",
            "// greeting\n\"hi\" = \"Hi\\n\\\"you\\\"\";\n/* block\n comment */\n\"tab\" = \"a\\tb \\u00E9\";\n", true,
            {{"hi", "Hi\n\"you\""}, {"tab", "a\tb \xC3\xA9"}}},
        {"non-ASCII text", "\"tea\" = \"th\xC3\xA9 \xE7\xB4\x85\xE8\x8C\xB6\";", true,
            {{"tea", "th\xC3\xA9 \xE7\xB4\x85\xE8\x8C\xB6"}}},
        {"no final semicolon", "\"a\" = \"1\"; \"b\" = \"2\"", false, {{"a", "1"}}},
        {"a stray semicolon ends the broken entry", "\"a\"; \"c\" = \"3\";", false, {{"c", "3"}}},
        {"identifier key", "a = \"1\"; \"b\" = \"2\";", false, {{"b", "2"}}},
        {"number text", "\"a\" = 1; \"b\" = \"2\";", false, {{"b", "2"}}},
        {"unterminated literal", "\"a\" = \"1\"; \"b\" = \"2", false, {{"a", "1"}}},
        {"semicolon only", ";", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map starts with an entry no source contains, so the comparison below also proves
        // that parsing discards earlier contents, even for empty or malformed input.
        std::map<KString, KString> entries{{KString("stale"), KString("x")}};
        EXPECT_EQ(parseStringsFile(text(c.source), entries), c.wellFormed);
        std::map<std::string, std::string> got;
        for (const auto& [key, value] : entries)
            got[utf8(key)] = utf8(value);
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(StringsFile, TablesFromFiles)
{
    Localisation l;
    int changes = 0;
    l.changed.connect([&] { ++changes; });
    // The part before the first dot names the table and a single part before ".strings" names the
    // language. The names with an extra part, an empty language or a further extension must add
    // nothing, so "Localizable" ends up with just default and fr.
    l.buildFromStrings({
        {KString("Localizable.strings"), KString("\"hello\" = \"Hello\";")},
        {KString("Localizable.fr.strings"), KString("\"hello\" = \"Bonjour\";")},
        {KString("Localizable.fr.extra.strings"), KString("\"hello\" = \"Extra\";")},
        {KString("Localizable..strings"), KString("\"hello\" = \"Empty language\";")},
        {KString("Localizable.strings.txt"), KString("\"hello\" = \"Not strings\";")},
        {KString("Menu.xx-Nowhere.strings"), KString("\"open\" = \"?\";")},
    });
    // Six files given in one call raise the signal once, not once per file.
    EXPECT_EQ(changes, 1);
    const JsonValue doc = JsonValue::parse(l.json());
    ASSERT_TRUE(doc.isObject());
    const JsonValue table = doc["Localizable"];
    // Fatal on mismatch, because the keyAt() calls below rely on there being two members.
    ASSERT_EQ(table.memberCount(), 2);
    EXPECT_EQ(table.keyAt(0), KString("default"));
    EXPECT_EQ(table.keyAt(1), KString("fr"));
    EXPECT_EQ(table["default"]["hello"].toString(), KString("Hello"));
    EXPECT_EQ(table["default"].memberCount(), 1);
    EXPECT_EQ(table["fr"]["hello"].toString(), KString("Bonjour"));
    // A table without a default file has only its languages.
    EXPECT_EQ(doc["Menu"].memberCount(), 1);

    // Lookup tries the exact language, then the default table, then returns the key itself. So
    // "bye" comes back as "bye", and "fr-CA" gives "Hello" because it is not shortened to "fr".
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    } cases[] = {{"fr", "hello", "Bonjour"}, {"de", "hello", "Hello"}, {"", "hello", "Hello"}, {"fr", "bye", "bye"},
        {"fr-CA", "hello", "Hello"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.key);
        l.setLanguage(KString(c.language));
        EXPECT_EQ(utf8(l.translate(KString(c.key))), c.expected);
    }
    // Neither "default" nor "xx-Nowhere" is listed, although the latter has a table under "Menu".
    const std::vector<KString> languages = l.availableLanguages();
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages[0], KString("fr"));
}

TEST_F(StringsFile, FileBytesAreDecoded)
{
    // UTF-16 little-endian after FF FE, UTF-8 with or without its mark.
    std::string utf16 = "\xFF\xFE";
    // Each character becomes its own byte followed by a zero high byte, which is valid only
    // because the text is ASCII. Ten characters plus the mark make 22 bytes.
    for (char c : std::string("\"k\" = \"v\";")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    Localisation l;
    // The UTF-16 content holds zero bytes, so its length is passed explicitly; a plain C string
    // would end at the first one.
    l.buildFromStrings({
        {KString("A.strings"), KString(utf16.data(), static_cast<int>(utf16.size()))},
        {KString("B.strings"), KString("\xEF\xBB\xBF\"k\" = \"caf\xC3\xA9\";")},
    });
    EXPECT_EQ(l.translate(KString("k"), KString("A")), KString("v"));
    EXPECT_EQ(l.translate(KString("k"), KString("B")), KString::fromUtf16(u"caf\u00E9"));
}

TEST_F(StringsFile, LoadFromADriveAndFromAFolder)
{
    PackFile pack;
    pack.appendData(KString("strings/Localizable.strings"), KString("\"a\" = \"A\";"), 0);
    pack.appendData(KString("strings/Localizable.de.strings"), KString("\"a\" = \"\xC3\x84\";"), 0);
    pack.appendData(KString("strings/readme.txt"), KString("\"a\" = \"no\";"), 0);
    // Lies outside the loaded folder, so choosing "fr" below must fall back to the default "A".
    pack.appendData(KString("other/Localizable.fr.strings"), KString("\"a\" = \"no\";"), 0);
    auto* drive = new MemoryDrive(pack.image());
    Localisation fromDrive;
    fromDrive.loadStrings(FS::Path(drive, KString("strings")));
    fromDrive.setLanguage(KString("de"));
    EXPECT_EQ(fromDrive.translate(KString("a")), KString::fromUtf16(u"\u00C4"));
    fromDrive.setLanguage(KString("fr"));
    EXPECT_EQ(fromDrive.translate(KString("a")), KString("A"));
    // The drive is given up through release() rather than delete, after the path that refers to it
    // is gone.
    drive->release();

    const std::string folder = KivoTest::scratchFolder("strings");
    ASSERT_FALSE(folder.empty());
    const KString dir = KString::fromUtf8(folder);
    ASSERT_TRUE(KFile::writeFile(dir + "/Localizable.strings", KString("\"a\" = \"A\";")));
    ASSERT_TRUE(KFile::writeFile(dir + "/Localizable.it.strings", KString("\"a\" = \"Ai\";")));
    // The extra name part must keep this file out; otherwise "no" could replace "Ai" for Italian.
    ASSERT_TRUE(KFile::writeFile(dir + "/Localizable.it.old.strings", KString("\"a\" = \"no\";")));
    Localisation fromFolder;
    fromFolder.loadStringsDirectory(dir);
    fromFolder.setLanguage(KString("it"));
    EXPECT_EQ(fromFolder.translate(KString("a")), KString("Ai"));
    // rmdir removes only an empty directory, so every file written above has to be named here.
    for (const char* name : {"/Localizable.strings", "/Localizable.it.strings", "/Localizable.it.old.strings"})
        ::unlink((folder + name).c_str());
    ::rmdir(folder.c_str());
}

} // namespace
