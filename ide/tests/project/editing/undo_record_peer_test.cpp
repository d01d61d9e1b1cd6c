// The undo record against a peer written from its format alone
// (tests/support/undo_record.py): the peer decodes what the stack writes,
// and the stack restores the peer's good record and refuses its hostile ones.

#include "core/json/json_value.h"
#include "core/string/kstring_codec.h"
#include "core/text/text_document.h"
#include "ide/project/editing/text_undo_stack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The folder is emptied before use, so records left by an earlier run cannot be read as new ones.
// Each test needs a name of its own, or it would clear the other's files.
fs::path scratch(const std::string& name)
{
    const char* tmp = std::getenv("KIVO_TEST_TMP");
    const fs::path dir = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the Python script through the shell and returns what it printed. Its error output is joined
// in, so a failed run shows its traceback in the assertion message. The status is 0 on success, or
// -1 when the pipe could not be opened.
std::string peer(const std::string& arguments, int* status)
{
    const std::string command =
        "python3 " + std::string(KIVO_SOURCE_TEST_SUPPORT_DIR) + "/undo_record.py " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

std::string readBytes(const fs::path& path)
{
    // Binary mode keeps the record's bytes as they are on disk.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UndoRecordPeer, ThePeerDecodesOurRecords)
{
    TextDocument document(KString("cafe one"), TextFont());
    TextDocument unicode(KString::fromUtf8(std::string("grüße")), TextFont());
    // The order of this list is the order of the documents in the record: index 0 is the unicode
    // text, index 1 "cafe one".
    TextUndoStack stack(std::vector<TextDocument*>{&unicode, &document});
    document.replace(0, 3, KString("CAF"));
    // Keeps the next change out of this unit, so that the record holds two units.
    stack.breakMerge();
    unicode.replace(5, 5, KString::fromUtf8(std::string(" ä")));
    // Leaves one unit applied and one undone, hence a unitCount of 2 with an undoCount of 1. It
    // also returns the unicode text to the state that the digest below is taken from.
    stack.undo();
    stack.setExtendedValue(KString("scroll"), JsonValue(12));
    const KString record = stack.serialize();
    const fs::path dir = scratch("undo_record_peer_decode");
    {
        // The inner block closes the stream, so the whole record is on disk before the peer opens
        // it.
        std::ofstream out(dir / "record.bin", std::ios::binary);
        // Written by length, because a binary record may hold zero bytes.
        out.write(record.constData(), record.length());
    }
    int status = 0;
    const std::string output = peer("decode " + (dir / "record.bin").string(), &status);
    ASSERT_EQ(status, 0) << output;
    const JsonValue decoded = JsonValue::parse(KString::fromUtf8(output));
    EXPECT_EQ(decoded["version"].toInt(), 8);
    EXPECT_EQ(decoded["mode"].toInt(), 1);
    EXPECT_EQ(decoded["unitCount"].toInt(), 2);
    EXPECT_EQ(decoded["undoCount"].toInt(), 1);
    EXPECT_EQ(
        decoded["digests"][0].toString().toStdString(), KStringCodec::md5Hex(unicode.text().toUtf8().toStdString()));
    // The applied unit stores what undo puts back, the redo unit what redo
    // puts in; the first document had no change in the first unit.
    EXPECT_EQ(decoded["units"][0][1]["text"].toString().toStdString(), "caf");
    // Units are indexed by unit, then by document. "CAF" covers 3 characters, which undo replaces
    // with the "caf" stored beside the count.
    EXPECT_EQ(decoded["units"][0][1]["count"].toInt(), 3);
    EXPECT_EQ(decoded["units"][0][0]["text"].toString().toStdString(), "");
    EXPECT_EQ(decoded["units"][1][0]["text"].toString().toStdString(), " ä");
    EXPECT_EQ(decoded["units"][1][0]["position"].toInt(), 5);
    // The extension is JSON inside a JSON string, so it is parsed a second time.
    const JsonValue extension = JsonValue::parse(decoded["extension"].toString());
    EXPECT_EQ(extension["extendedValues"]["scroll"].toInt(), 12);
    fs::remove_all(dir);
}

TEST(UndoRecordPeer, HostileRecordsOfThePeerGiveAnEmptyHistory)
{
    const fs::path dir = scratch("undo_record_peer_hostile");
    const std::string text = "abc";
    {
        std::ofstream(dir / "text.txt") << text;
    }
    int status = 0;
    const std::string output =
        peer("hostile " + (dir / "text.txt").string() + " " + (dir / "records").string(), &status);
    ASSERT_EQ(status, 0) << output;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(dir / "records")) {
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        TextDocument document(KString(text.c_str()), TextFont());
        TextUndoStack stack(&document);
        // Latin-1 maps each byte to one character, so bytes above 0x7f reach restore unchanged;
        // decoding them as UTF-8 would alter the record.
        stack.restore(KString::fromLatin1(readBytes(entry.path())));
        if (name == "good") {
            EXPECT_EQ(stack.stepCount(), 1);
            EXPECT_FALSE(stack.isModified());
            stack.undo();
            // The good record shows that the set is not refused wholesale: its one step, undone,
            // turns "abc" into "axbc".
            EXPECT_EQ(document.text().toStdString(), "axbc");
            continue;
        }
        ++seen;
        EXPECT_EQ(stack.stepCount(), 0);
        // A refused record leaves no steps and does not touch the text, yet the stack counts as
        // modified, unlike after the good record.
        EXPECT_TRUE(stack.isModified());
        EXPECT_EQ(document.text().toStdString(), text);
        // Where the layout could be read, the view state is kept.
        const bool readable = name != "truncated" && name != "too_long" && name != "version_7" && name != "mode_2" &&
            name != "wrong_extension_length";
        // A missing value reads as 0, so 1 can only come from the record's extension.
        EXPECT_EQ(stack.extendedValue(KString("k")).toInt(), readable ? 1 : 0);
    }
    // The count keeps the loop from passing over a folder with too few records.
    EXPECT_EQ(seen, 11);
    fs::remove_all(dir);
}

} // namespace
