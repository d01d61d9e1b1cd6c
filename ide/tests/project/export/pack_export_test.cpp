// The pack export over fixture projects: the pack holds the compiled texts
// and one export hash last; compile errors fail after packaging; a second
// export cancels the first.

#include "core/eventloop/event_loop.h"
#include "core/fs/pack_file.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/export/pack_export.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "support/project_test_setup.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using IdeTest::k;
using IdeTest::s;

namespace {

// Turns the end of an export into something a test can wait for and compare: the pack's bytes in
// one list, the failure text in the other. A cancelled export adds to neither.
class RecordingExport : public KivoPackExport {
public:
    std::vector<std::string> images;
    std::vector<std::string> failures;
    int reports() const { return int(images.size() + failures.size()); }

protected:
    void packageReady(const KString& image) override { images.push_back(s(image)); }
    void packageFailed(const KString& text) override { failures.push_back(s(text.toUtf8())); }
};

class PackExport : public ::testing::Test {
protected:
    void SetUp() override { folder = IdeTest::setUpProjectTest("pack_export_"); }
    // Works on a copy, so a test may change the project without touching the fixture. A name can
    // be copied once per test, as the copy does not overwrite files that exist.
    FS::Path fixture(const std::string& name)
    {
        const std::string copy = folder + "/" + name;
        std::filesystem::copy(
            std::string(KIVO_FIXTURES_DIR "/build/") + name, copy, std::filesystem::copy_options::recursive);
        return KivoProjectDrive::forLocalPath(k(copy));
    }
    // Runs the event loop until enough reports are in or the time is up. It returns at the first
    // moment the count is reached, so it does not show that no further report follows.
    bool finished(RecordingExport& exporter, int reports = 1)
    {
        return IdeTest::spinUntil([&] { return exporter.reports() >= reports; }, 120000);
    }
    std::string folder;
};

} // namespace

TEST_F(PackExport, PacksTheCompiledTextsAndOneExportHashLast)
{
    RecordingExport exporter;
    exporter.exportProject(fixture("cards"));
    ASSERT_TRUE(finished(exporter));
    // On failure the message carries the export's own error text.
    ASSERT_EQ(exporter.images.size(), 1u) << (exporter.failures.empty() ? "" : exporter.failures[0]);
    const PackFile pack(k(exporter.images[0]));
    const std::vector<KString> names = pack.files();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(s(names.back()), "__kivo_exportHash");
    EXPECT_EQ(std::count(names.begin(), names.end(), KString("__kivo_exportHash")), 1);
    for (const char* file : {"App.kivo", "Card.kivo", "project.style.kivo"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(s(pack.file(KString(file))), IdeTest::readFile(folder + "/cards/" + file));
    }
    // Built-in module sources are not the project's.
    for (const KString& name : names)
        EXPECT_FALSE(name.startsWith(KString("__kivo_builtin__"))) << s(name);
    // The record of the export hash covers every byte before it.
    const std::string& image = exporter.images[0];
    const std::string hash = s(pack.file(KString("__kivo_exportHash")));
    // Searched from the end, since the hash record is the last one and the same name could occur
    // in earlier bytes.
    const size_t at = image.rfind("__kivo_exportHash");
    ASSERT_NE(at, std::string::npos);
    // The record begins 24 bytes before its name. With the name at 1000 it starts at 976, and the
    // hash is the MD5 of bytes 0 to 975.
    const size_t recordStart = at - 24;
    EXPECT_EQ(hash, s(k(image.substr(0, recordStart)).md5Hex()));
}

TEST_F(PackExport, CompileErrorsFailWithOneLineEach)
{
    RecordingExport exporter;
    const FS::Path project = fixture("broken");
    exporter.exportProject(project);
    ASSERT_TRUE(finished(exporter));
    ASSERT_EQ(exporter.failures.size(), 1u);
    std::string expected = "Compile error:";
    std::istringstream list(IdeTest::readFile(KIVO_FIXTURES_DIR "/build/broken.errors"));
    // The stored lines are relative to the project, while the export prints full paths, so each
    // gets the copy's folder in front. The whole text is compared, which fixes the order of the
    // errors too.
    for (std::string line; std::getline(list, line);)
        expected += "\n" + s(project.path()) + "/" + line;
    EXPECT_EQ(exporter.failures[0], expected);
}

TEST_F(PackExport, ASecondExportCancelsTheFirst)
{
    RecordingExport exporter;
    // The first project is the broken one, so a report from it would be a failure and could not be
    // mistaken for the second export's image.
    exporter.exportProject(fixture("broken"));
    exporter.exportProject(fixture("cards"));
    ASSERT_TRUE(finished(exporter));
    // Gives the first export time to report late, which finished() alone would miss.
    IdeTest::spinFor(1000);
    EXPECT_EQ(exporter.reports(), 1);
    EXPECT_EQ(exporter.images.size(), 1u);
}

TEST_F(PackExport, AProjectWithoutAMainFileFails)
{
    RecordingExport exporter;
    const FS::Path project = fixture("cards");
    IdeTest::writeFile(s(project.path()) + "/project.kivometa", "Project {\n}\n");
    exporter.exportProject(project);
    // There is no wait here: with nothing to compile, the failure is reported before exportProject
    // returns.
    ASSERT_EQ(exporter.failures.size(), 1u);
    EXPECT_NE(exporter.failures[0].find("project.kivometa: no main file to compile"), std::string::npos);
}
