/*
 * These tests run packaging jobs over a small scratch project and check which job delivers, which
 * files enter the pack and what happens when a job is dropped. The fixture writes the project and
 * copies what the finished signal brings into one shared record. A test starts a job, then spins
 * the main loop until the record's count moves, because results arrive through that loop. The pack
 * is then written to disk and its records are listed by a separate peer tool.
 */
#include "ide/project/drives/ide_drive.h"
#include "ide/project/packaging/packager.h"
#include "support/ide_test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using IdeTest::k;
using IdeTest::s;

namespace {

struct Delivery {
    int count = 0;
    std::string pack;
    std::string digest;
    std::vector<std::string> problems;
};

class Packager : public ::testing::Test {
protected:
    void SetUp() override
    {
        IdeTest::useFixtureSourceRoot();
        EventLoop::initMainLoop();
        // The project sits one level below the scratch folder, so files beside it stay out of the
        // project walk.
        project = IdeTest::scratch(
                      std::string("packager_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "/project";
        std::filesystem::create_directories(project);
        IdeTest::writeFile(project + "/App.kivo", "Item { }");
        IdeTest::writeFile(project + "/data.json", "{}");
        IdeTest::writeFile(project + "/project.example.info.json", "{}");
        IdeTest::writeFile(project + "/assets/x.json", "[1]");
        // A real file, so a refusal of it comes from where it lies and not from its absence.
        IdeTest::writeFile(project + "/../outside.json", "[2]");
        packager = new KivoPackager();
        packager->finished.connect([this](KString pack, KString digest, std::vector<KString> problems) {
            ++delivery.count;
            delivery.pack = s(pack);
            delivery.digest = s(digest);
            delivery.problems.clear();
            for (const KString& line : problems)
                delivery.problems.push_back(s(line));
        });
    }
    void TearDown() override { delete packager; }
    FS::Path root() const { return FS::Path(KivoIDEDrive::shared(), k(project)); }
    std::vector<std::string> names()
    {
        // Written beside the project, so a later job in the same test does not pack the earlier
        // pack.
        IdeTest::writeFile(project + "/../delivered.kfs", delivery.pack);
        int status = 0;
        std::vector<std::string> out;
        for (const std::string& line : IdeTest::peerRecords(project + "/../delivered.kfs", &status))
            out.push_back(IdeTest::field(line, 0));
        // EXPECT, since ASSERT would need a function that returns void.
        EXPECT_EQ(status, 0);
        return out;
    }

    std::string project;
    KivoPackager* packager = nullptr;
    Delivery delivery;
};

} // namespace

TEST_F(Packager, OnlyTheNewestJobIsDelivered)
{
    packager->package(KivoPackager::Full, 0, root(), {{KString("first.json"), KString("1")}}, {});
    packager->package(KivoPackager::Full, 0, root(), {{KString("second.json"), KString("2")}}, {});
    ASSERT_TRUE(IdeTest::spinUntil([&] { return delivery.count == 1; }, 5000));
    // Keeps the loop running so that a late delivery from the replaced job would be counted.
    IdeTest::spinFor(300);
    EXPECT_EQ(delivery.count, 1);
    EXPECT_EQ(names(),
        (std::vector<std::string>{"App.kivo", "assets/x.json", "data.json", "second.json", "__kivo_exportHash"}));
    // The digest is the pack's MD5, as Python computes it.
    std::string hex;
    // Unsigned matters: byte 0xe4 as a negative char would print as ffffffe4, cut to "ff" by the
    // three-byte buffer.
    for (unsigned char c : delivery.digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    EXPECT_EQ(IdeTest::peer("md5 " + project + "/../delivered.kfs"), hex + "\n");
}

TEST_F(Packager, ACancelAfterTheWorkerPostedDeliversNothing)
{
    packager->package(KivoPackager::Basic, 0, root(), {}, {});
    // The main loop does not run: the finished job waits in its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    packager->cancel();
    // Now the loop runs, so a result still queued would arrive here.
    IdeTest::spinFor(500);
    EXPECT_EQ(delivery.count, 0);
}

TEST_F(Packager, SharesAndExportsLeaveOutTheSources)
{
    struct Row {
        KivoPackager::PackageType type;
        bool hasApp;
    };
    for (const Row row : {Row{KivoPackager::Full, true}, Row{KivoPackager::Basic, true},
             Row{KivoPackager::Share, false}, Row{KivoPackager::Export, false}}) {
        // Without the reset the count would still be 1 from the previous row, and the wait would
        // end at once on the old pack.
        delivery = Delivery();
        packager->package(row.type, 0, root(), {{KString("project.example.x.json"), KString("{}")}}, {});
        ASSERT_TRUE(IdeTest::spinUntil([&] { return delivery.count == 1; }, 5000));
        const std::vector<std::string> got = names();
        EXPECT_EQ(std::count(got.begin(), got.end(), "App.kivo"), row.hasApp ? 1 : 0) << row.type;
        EXPECT_EQ(std::count(got.begin(), got.end(), "project.example.info.json"), 0);
        EXPECT_EQ(std::count(got.begin(), got.end(), "project.example.x.json"), 1) << "extra files always go in";
    }
}

TEST_F(Packager, ExtraPathsOutsideTheProjectAreRefused)
{
    // All three paths begin with the project's text, so comparing prefixes is not enough: the last
    // climbs from assets up two levels to the same outside.json.
    packager->package(KivoPackager::Export, 0, root(), {},
        {k(project + "/assets/x.json"), k(project + "/../outside.json"), k(project + "/assets/../../outside.json")});
    ASSERT_TRUE(IdeTest::spinUntil([&] { return delivery.count == 1; }, 5000));
    const std::vector<std::string> got = names();
    EXPECT_EQ(std::count(got.begin(), got.end(), "assets/x.json"), 2) << "the walk's and the extra path's";
    EXPECT_EQ(std::count(got.begin(), got.end(), "outside.json"), 0);
    ASSERT_EQ(delivery.problems.size(), 2u);
    EXPECT_EQ(delivery.problems[0], project + "/../outside.json: outside the project folder; left out of the pack");
}

TEST_F(Packager, DestroyingItMidJobReturnsAtOnce)
{
    for (int i = 0; i < 400; ++i)
        IdeTest::writeFile(project + "/many/f" + std::to_string(i) + ".json", std::string(2000, 'x'));
    packager->package(KivoPackager::Full, 0, root(), {}, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    delete packager;
    // TearDown deletes this pointer again, which does nothing on null.
    packager = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    IdeTest::spinFor(1500);
    EXPECT_EQ(delivery.count, 0);
}
