// `kivo -compile` across processes: a new process links the segments and the
// build record a cold process stored, to the cold bytes; damaged or foreign
// stored files are dropped with one log line and the project compiles cold
// to the same bytes; and two processes compiling one project at once each
// give a correct module while a reader of the stored files never sees part
// of one.
#include "app/tests/support/kivo_compile_command.h"
#include "app/tests/support/stored_pack.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/driver/warm_compile.h"
#include "compiler/link/segment.h"
#include "compiler/link/segment_pack.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using KivoTest::readText;
using KivoTest::writeText;

namespace fs = std::filesystem;

const std::pair<std::string, int> CompileOk{"Compile OK\n", 0};

// A small generated project in a scratch folder with its own cache folder,
// compiled by `kivo -compile` processes.
class WarmCompileProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = KivoTest::scratchFolder("warm_process");
        ASSERT_FALSE(m_root.empty());
        m_cache = fs::path(m_root) / "cache";
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_had = old != nullptr;
        m_saved = old ? old : "";
        // This process names the stored files as the processes do.
        setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
        m_project = fs::path(m_root) / "project";
        fs::create_directories(m_project);
        for (const auto& [file, text] : BenchProject::projectFiles(6, 20, 4))
            writeText(m_project / file, text);
    }
    void TearDown() override
    {
        if (m_had)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    fs::path mainFile() const { return m_project / "Main.kivo"; }
    KString mainPath() const { return KString::fromUtf8(mainFile().string()); }
    std::string moduleFile() const
    {
        return Helium::binaryCachePath(Helium::moduleCacheNameKey(mainPath())).toUtf8().toStdString();
    }
    std::string recordFile() const { return Helium::WarmCompile::recordPath(mainPath()).toUtf8().toStdString(); }
    // The cold compile's pack of segments.
    std::string packFile() const { return Helium::WarmCompile::packPath(mainPath()).toUtf8().toStdString(); }
    // The stored segments of their own (an edit's), whole files only (not a
    // writer's temporary file).
    std::vector<fs::path> segmentFiles() const
    {
        std::vector<fs::path> files;
        std::error_code failure;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_cache / "kivo", failure)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("kivo-segment-", 0) == 0 && entry.path().extension() == ".kseg")
                files.push_back(entry.path());
        }
        return files;
    }

    // The module cache's entry goes, so that the next process compiles
    // through the warm path.
    std::string manifestFile() const
    {
        return Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs"))
            .toUtf8()
            .toStdString();
    }
    void forgetModule() const
    {
        fs::remove(moduleFile());
        fs::remove(manifestFile());
    }
    // Everything stored goes: the next process compiles cold from nothing.
    void forgetAll() const { fs::remove_all(m_cache); }

    std::FILE* start() const
    {
        return KivoTest::startProcess(KivoTest::kivoCompileCommand(mainFile().string(), m_cache.string()));
    }
    static KivoTest::ProcessOutput finish(std::FILE* pipe) { return KivoTest::finishProcess(pipe); }
    KivoTest::ProcessOutput process() const { return finish(start()); }

    // The stored module (a patch placed over its base) past its header and
    // the compile serial.
    std::string storedModule() const
    {
        const std::string file =
            Helium::binaryCacheFileBytes(Helium::moduleCacheNameKey(mainPath())).value_or(std::string());
        return file.size() > 104 + 4 ? file.substr(104 + 4) : std::string();
    }
    // A cold process's module of the sources as they stand; the stored
    // files are those of that compile afterwards.
    std::string coldModule() const
    {
        forgetAll();
        EXPECT_EQ(process(), CompileOk);
        return storedModule();
    }
    // A stored record with its files' stamps and its start time left out:
    // those of two compiles of the same sources differ.
    static std::string withoutStamps(const std::string& stored)
    {
        std::optional<Helium::BuildRecord> record = Helium::decodeBuildRecord(stored, "test");
        if (!record)
            return std::string();
        record->startedNs = 0;
        for (Helium::CompileInputs::Entry& entry : record->questions)
            entry.stamp.reset();
        return Helium::encodeBuildRecord(*record);
    }
    // The file's identity: a writer renames a new file into place, so a
    // file rewritten has another one.
    static ino_t inode(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    fs::path m_project;
    fs::path m_cache;

private:
    std::string m_root;
    bool m_had = false;
    std::string m_saved;
};

} // namespace

// A process that finds the record and the segments of the last good compile
// but no module links them: the same bytes, and the record is left as it
// was (a compile would have written it anew).
TEST_F(WarmCompileProcess, ANewProcessLinksTheStoredSegmentsToTheColdBytes)
{
    const std::string cold = coldModule();
    ASSERT_FALSE(cold.empty());
    ASSERT_TRUE(fs::exists(recordFile()));
    // One pack of the cold compile's segments, no file of its own for any.
    EXPECT_GE(KivoTest::packForms(readText(packFile())).size(), 6u);
    EXPECT_TRUE(segmentFiles().empty());
    const ino_t record = inode(recordFile());
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == cold) << "the linked module differs from the cold one";
    EXPECT_EQ(inode(recordFile()), record) << "the new process compiled instead of linking";

    // After an edit the process compiles, and stores what the next one links.
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 200", "width: 201");
    const std::string edited = coldModule();
    ASSERT_NE(edited, cold);
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 201", "width: 200");
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 200", "width: 201");
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == edited);
    // The edited compound's segment is a file beside the cold compile's pack.
    EXPECT_EQ(segmentFiles().size(), 1u);
    const ino_t afterEdit = inode(recordFile());
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == edited);
    EXPECT_EQ(inode(recordFile()), afterEdit);
    // Another edit of it: the file only the replaced record named goes.
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 201", "width: 202");
    const std::string again = coldModule();
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 202", "width: 201");
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    KivoTest::replaceInFile(m_project / "C3.kivo", "width: 201", "width: 202");
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == again);
    EXPECT_EQ(segmentFiles().size(), 1u);
}

// A process whose decision links from the drive's answers alone (the files
// older than the racy margin, so their stamps decide) hands the module cache
// the questions a cold process asked: the same manifest, so an edit after it
// misses the cache and compiles.
TEST_F(WarmCompileProcess, ALinkWithoutALoadGivesTheModuleCacheTheColdQuestions)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    const std::string cold = coldModule();
    ASSERT_FALSE(cold.empty());
    const std::string coldManifest = readText(manifestFile());
    ASSERT_FALSE(coldManifest.empty());
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == cold);
    // Past the first line, which holds the moment each compile started, and
    // without a listing's kept names: a decision that asked the drive itself
    // (no manifest to replay) keeps none, and the next replay lists again.
    auto questions = [](const std::string& manifest) {
        std::string kept;
        size_t at = manifest.find('\n') + 1;
        while (at < manifest.size()) {
            size_t end = manifest.find('\n', at);
            end = end == std::string::npos ? manifest.size() : end;
            std::string line = manifest.substr(at, end - at);
            if (line.rfind('l', 0) == 0) {
                const size_t lengthAt = line.find(' ') + 1;
                const size_t pathAt = line.find(' ', lengthAt) + 1;
                line.resize(pathAt + std::stoul(line.substr(lengthAt, pathAt - lengthAt - 1)));
            }
            kept += line + "\n";
            at = end + 1;
        }
        return kept;
    };
    EXPECT_TRUE(questions(readText(manifestFile())) == questions(coldManifest))
        << "the linked process asked other questions";
    ASSERT_TRUE(KivoTest::replaceInFile(m_project / "C3.kivo", "width: 200", "width: 201"));
    EXPECT_EQ(process(), CompileOk);
    const std::string edited = storedModule();
    EXPECT_NE(edited, cold);
    EXPECT_TRUE(coldModule() == edited);
}

// A process whose body edit loads only the edited file hands the module
// cache every question a cold process asks (the record's, with the edited
// file's asked again): each line of the cold manifest is in its manifest, so
// an edit of a file it did not load misses the cache and compiles, and the
// modules are the cold ones.
TEST_F(WarmCompileProcess, ASubLoadGivesTheModuleCacheEveryColdQuestion)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    // The manifest's questions (query, flags and path; not the header nor
    // what a line keeps of the answer).
    auto lines = [](const std::string& text) {
        std::set<std::string> out;
        size_t at = text.find('\n');
        while (at != std::string::npos && at + 1 < text.size()) {
            const size_t start = at + 1;
            const size_t first = text.find(' ', start);
            const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
            if (second == std::string::npos)
                break;
            const size_t length = size_t(std::stoul(text.substr(first + 1, second - first - 1)));
            out.insert(text.substr(start, second + 1 + length - start));
            at = text.find('\n', second + 1 + length);
        }
        return out;
    };
    ASSERT_FALSE(coldModule().empty());
    const std::set<std::string> coldQuestions = lines(readText(manifestFile()));
    ASSERT_GT(coldQuestions.size(), 10u);
    std::vector<std::string> modules;
    for (const char* file : {"C2.kivo", "C4.kivo"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(KivoTest::replaceInFile(
            m_project / file, " + 1\n        }\n        return total", " + 3\n        }\n        return total"));
        EXPECT_EQ(process(), CompileOk);
        modules.push_back(storedModule());
        const std::set<std::string> asked = lines(readText(manifestFile()));
        for (const std::string& question : coldQuestions)
            EXPECT_TRUE(asked.count(question)) << "not asked after the edit: " << question;
    }
    EXPECT_NE(modules[0], modules[1]);
    // Nothing changed since: the module cache answers.
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == modules[1]);
    EXPECT_TRUE(coldModule() == modules[1]);
}

// Each damage of the stored record or of a segment: the next process drops
// the file with one log line, compiles cold to the same bytes and stores a
// good record again, which the process after it links.
TEST_F(WarmCompileProcess, DamagedOrForeignStoredFilesCompileColdToTheSameBytes)
{
    const std::string cold = coldModule();
    ASSERT_FALSE(cold.empty());
    const std::string goodRecord = readText(recordFile());
    const std::string goodPack = readText(packFile());
    const std::vector<KivoTest::PackForm> forms = KivoTest::packForms(goodPack);
    ASSERT_GE(forms.size(), 2u);
    ASSERT_TRUE(segmentFiles().empty());

    // The record with this build's identifier replaced and its digest made
    // right: whole, but another build's.
    std::string foreignRecord = goodRecord.substr(0, goodRecord.size() - 16);
    foreignRecord[12] = char(foreignRecord[12] ^ 1);
    const Helium::SegmentDigest digest = Helium::segmentDigestOf(foreignRecord);
    foreignRecord.append(reinterpret_cast<const char*>(digest.data()), digest.size());

    struct Damage {
        const char* what;
        bool record; // else the pack
        std::string bytes;
    };
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    const std::vector<Damage> damages = {
        {"record: first byte", true, flipped(goodRecord, 0)},
        {"record: a byte in the middle", true, flipped(goodRecord, goodRecord.size() / 2)},
        {"record: the digest", true, flipped(goodRecord, goodRecord.size() - 1)},
        {"record: truncated", true, goodRecord.substr(0, goodRecord.size() - 40)},
        {"record: another build's", true, foreignRecord},
        {"segment: a byte in the middle", false, flipped(goodPack, forms[0].offset + forms[0].bytes.size() / 2)},
        {"pack: a byte in its index", false, flipped(goodPack, goodPack.size() - 40)},
        {"pack: truncated", false, goodPack.substr(0, goodPack.size() / 3)},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        writeText(recordFile(), goodRecord);
        writeText(packFile(), goodPack);
        writeText(damage.record ? recordFile() : packFile(), damage.bytes);
        // The segments are read, not taken from the stored link.
        fs::remove(Helium::WarmCompile::linkPath(mainPath()).toUtf8().toStdString());
        forgetModule();
        const auto [output, status] = process();
        EXPECT_EQ(status, 0);
        // One line naming the file dropped, then the verdict.
        const size_t lineEnd = output.find('\n');
        EXPECT_EQ(output.rfind("Dropping ", 0), 0u) << output;
        EXPECT_EQ(output.substr(lineEnd + 1), "Compile OK\n") << output;
        EXPECT_TRUE(storedModule() == cold);
        EXPECT_TRUE(withoutStamps(readText(recordFile())) == withoutStamps(goodRecord))
            << "the record stored again differs";
        const ino_t record = inode(recordFile());
        forgetModule();
        EXPECT_EQ(process(), CompileOk);
        EXPECT_TRUE(storedModule() == cold);
        EXPECT_EQ(inode(recordFile()), record) << "the repaired files were not linked";
    }
}

// A body edit after a cold process links over the module cache's payload,
// laid out as the cold process stored: the stored segments of the unchanged
// compounds are not read (they are gone here), and the bytes are the cold
// ones. A damaged layout or payload is dropped with one line, and the edit
// links the stored segments to the same bytes.
TEST_F(WarmCompileProcess, ABodyEditLinksOverTheModuleCachesPayload)
{
    const fs::path edited = m_project / "C3.kivo";
    const std::string original = readText(edited);
    const std::string body = " + 1\n        }\n        return total";
    std::string changed = original;
    ASSERT_NE(changed.find(body), std::string::npos);
    changed.replace(changed.find(body), body.size(), " + 2\n        }\n        return total");
    writeText(edited, changed);
    const std::string editedCold = coldModule();
    writeText(edited, original);
    ASSERT_FALSE(coldModule().empty());
    const std::string linkFile = Helium::WarmCompile::linkPath(mainPath()).toUtf8().toStdString();
    ASSERT_TRUE(fs::exists(linkFile));
    // The files of the cold compile, put back before each case.
    std::vector<std::pair<fs::path, std::string>> stored;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_cache / "kivo"))
        stored.emplace_back(entry.path(), readText(entry.path().string()));
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    const std::string layoutFile = Helium::WarmCompile::layoutPath(mainPath()).toUtf8().toStdString();
    const std::string goodLink = readText(linkFile);
    const std::string goodLayout = readText(layoutFile);
    const std::string goodModule = readText(moduleFile());
    struct Case {
        const char* what;
        std::string link, module;
        bool dropped;
        std::string layout; // none: the cold compile's
    };
    const Case cases[] = {
        {"the stored layout and payload", goodLink, goodModule, false, {}},
        {"a layout byte flipped", flipped(goodLink, goodLink.size() / 2), goodModule, true, {}},
        {"the layout cut short", goodLink.substr(0, goodLink.size() / 2), goodModule, true, {}},
        {"a payload byte flipped", goodLink, flipped(goodModule, goodModule.size() / 2), true, {}},
        {"the payload cut short", goodLink, goodModule.substr(0, goodModule.size() - 64), true, {}},
        {"a layout file byte flipped", goodLink, goodModule, true, flipped(goodLayout, goodLayout.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forgetAll();
        fs::create_directories(m_cache / "kivo");
        for (const auto& [file, bytes] : stored)
            writeText(file, bytes);
        writeText(linkFile, c.link);
        if (!c.layout.empty())
            writeText(layoutFile, c.layout);
        writeText(moduleFile(), c.module);
        if (!c.dropped) {
            for (const fs::path& file : segmentFiles())
                fs::remove(file);
            fs::remove(packFile());
        }
        writeText(edited, changed);
        const auto [output, status] = process();
        EXPECT_EQ(status, 0);
        if (c.dropped) {
            const size_t lineEnd = output.find('\n');
            EXPECT_EQ(output.rfind("The stored link ", 0), 0u) << output;
            EXPECT_EQ(output.substr(lineEnd + 1), "Compile OK\n") << output;
        } else {
            EXPECT_EQ(output, "Compile OK\n");
        }
        EXPECT_TRUE(storedModule() == editedCold) << "not the cold bytes";
        // The next edit links over what this one stored.
        writeText(edited, original);
        EXPECT_EQ(process(), CompileOk);
        writeText(edited, changed);
        EXPECT_EQ(process(), CompileOk);
        EXPECT_TRUE(storedModule() == editedCold);
        writeText(edited, original);
    }
}

// After a body edit the module cache holds a patch over the file the edit
// read, which stays beside it as a base. A damaged patch or base is dropped
// with one line: the next edit links the stored segments to the cold bytes,
// and the edit after it links over what that one stored.
TEST_F(WarmCompileProcess, ADamagedPatchOrBaseIsDroppedWithOneLine)
{
    const fs::path edited = m_project / "C3.kivo";
    const std::string original = readText(edited);
    std::string changed = original;
    const std::string body = " + 1\n        }\n        return total";
    ASSERT_NE(changed.find(body), std::string::npos);
    changed.replace(changed.find(body), body.size(), " + 2\n        }\n        return total");
    writeText(edited, changed);
    const std::string changedCold = coldModule();
    writeText(edited, original);
    const std::string originalCold = coldModule();
    writeText(edited, changed);
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == changedCold);
    std::vector<std::pair<fs::path, std::string>> stored;
    fs::path base;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_cache / "kivo")) {
        stored.emplace_back(entry.path(), readText(entry.path().string()));
        if (entry.path().extension() == ".base")
            base = entry.path();
    }
    ASSERT_FALSE(base.empty());
    const std::string goodPatch = readText(moduleFile());
    const std::string goodBase = readText(base.string());
    ASSERT_EQ(goodPatch.substr(104, 17), "kivo-module-patch");
    ASSERT_LT(goodPatch.size(), goodBase.size());
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    const struct {
        const char* what;
        std::string patch, base; // an empty base: none
        const char* why;
    } cases[] = {
        {"a patch byte flipped", flipped(goodPatch, goodPatch.size() - 40), goodBase, "patch is damaged"},
        {"the patch cut short", goodPatch.substr(0, goodPatch.size() - 64), goodBase, "patch is damaged"},
        {"the base's header flipped", goodPatch, flipped(goodBase, 80), "names another base"},
        {"the base cut short", goodPatch, goodBase.substr(0, goodBase.size() - 64), "names another base"},
        {"the base missing", goodPatch, std::string(), "names a missing base"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetAll();
        fs::create_directories(m_cache / "kivo");
        for (const auto& [file, bytes] : stored) {
            if (file != base)
                writeText(file, bytes);
        }
        writeText(moduleFile(), c.patch);
        if (!c.base.empty())
            writeText(base, c.base);
        writeText(edited, original);
        const auto [output, status] = process();
        EXPECT_EQ(status, 0);
        const size_t lineEnd = output.find('\n');
        EXPECT_EQ(output.rfind("The stored link ", 0), 0u) << output;
        EXPECT_NE(output.substr(0, lineEnd).find(c.why), std::string::npos) << output;
        EXPECT_EQ(output.substr(lineEnd + 1), "Compile OK\n") << output;
        EXPECT_TRUE(storedModule() == originalCold) << "not the cold bytes";
        writeText(edited, changed);
        EXPECT_EQ(process(), CompileOk);
        EXPECT_TRUE(storedModule() == changedCold);
    }
}

// Two processes at once, in rounds alternating between two states of the
// project: each gives the module of the state it compiled, and meanwhile
// every stored record and segment this process reads is whole (it decodes).
TEST_F(WarmCompileProcess, TwoProcessesAtOnceStoreWholeRecordsAndSegments)
{
    const fs::path edited = m_project / "C3.kivo";
    const std::string original = readText(edited);
    std::string changed = original;
    changed.replace(changed.find("width: 200"), 10, "width: 201");
    std::string modules[2];
    for (int state = 0; state < 2; ++state) {
        writeText(edited, state ? changed : original);
        modules[state] = coldModule();
        ASSERT_FALSE(modules[state].empty());
    }
    ASSERT_NE(modules[0], modules[1]);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int state = round % 2;
        writeText(edited, state ? changed : original);
        forgetModule();
        std::FILE* first = start();
        std::FILE* second = start();
        ASSERT_TRUE(first && second);
        for (int read = 0; read < 40; ++read) {
            const std::string record = readText(recordFile());
            if (!record.empty()) {
                EXPECT_TRUE(Helium::decodeBuildRecord(record, "the test's read"));
            }
            const std::string pack = readText(packFile());
            if (!pack.empty()) {
                std::optional<Helium::SegmentPack> read = Helium::SegmentPack::fromBytes(pack, "the test's read");
                ASSERT_TRUE(read.has_value());
                for (size_t i = 0; i < read->count(); ++i)
                    EXPECT_TRUE(read->load(read->keyAt(i)).has_value());
            }
        }
        EXPECT_EQ(finish(first), CompileOk);
        EXPECT_EQ(finish(second), CompileOk);
        EXPECT_TRUE(storedModule() == modules[state]);
        // What they stored links in the next process.
        forgetModule();
        EXPECT_EQ(process(), CompileOk);
        EXPECT_TRUE(storedModule() == modules[state]);
    }
}

// A file renamed with its uses: the next process sub-compiles against the
// stored record (the kept segments linked at their places in the new
// order), to the cold bytes and a record of the cold compile's compounds
// and files; the process after it links that record's stored segments.
TEST_F(WarmCompileProcess, ARenamedFileGivesTheColdModuleAndRecord)
{
    ASSERT_FALSE(coldModule().empty());
    // C0, first in the compile order, leaves its place: the kept segments
    // after it move.
    for (const char* name : {"C0.kivo", "C0.states.kivo"})
        fs::rename(m_project / name, m_project / (std::string("Z") + name));
    for (const char* name : {"ZC0.kivo", "ZC0.states.kivo", "Main.kivo"}) {
        std::string text = readText(m_project / name);
        for (size_t at = text.find("C0"); at != std::string::npos; at = text.find("C0", at + 3))
            text.replace(at, 2, "ZC0");
        writeText(m_project / name, text);
    }
    // Without the stamps, the questions and their start: each compile's own.
    auto compounds = [&] {
        std::optional<Helium::BuildRecord> record = Helium::decodeBuildRecord(readText(recordFile()), "test");
        if (!record)
            return std::string();
        record->startedNs = 0;
        record->questions.clear();
        return Helium::encodeBuildRecord(*record);
    };
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    const std::string warm = storedModule();
    const std::string warmRecord = compounds();
    forgetModule();
    EXPECT_EQ(process(), CompileOk);
    EXPECT_TRUE(storedModule() == warm) << "the stored segments of the new record link to other bytes";
    EXPECT_TRUE(coldModule() == warm) << "the warm module differs from the cold one";
    EXPECT_TRUE(compounds() == warmRecord) << "the warm record differs from the cold one";
}
