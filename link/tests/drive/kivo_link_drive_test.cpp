#include "link/drive/kivo_link_drive.h"

#include "core/device/process_mode.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/log_link.h"

#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using KivoTest::runUntil;

namespace {

// The link as the drive sees it: the packets it would send.
struct FakeLink : LogLink {
    std::vector<KCPacket> sent;
    bool isConnected() const override { return true; }
    uint64_t connectionId() const override { return 1; }
    void send(const KCPacket& packet) override { sent.push_back(packet); }

    // The paths of packet 10 number i.
    std::vector<std::string> asked(size_t i) const
    {
        KCPacketStream in(sent.at(i));
        int32_t tag = -1, count = 0;
        in >> tag >> count;
        EXPECT_EQ(tag, 7);
        std::vector<std::string> paths;
        for (int k = 0; k < count; ++k) {
            KString path;
            in >> path;
            paths.push_back(path.toStdString());
        }
        EXPECT_EQ(in.remaining(), 0);
        return paths;
    }
};

struct DriveRef {
    KivoLinkDrive* drive;
    explicit DriveRef(KivoLinkDrive* d) : drive(d) { }
    ~DriveRef() { drive->release(); }
    KivoLinkDrive* operator->() const { return drive; }
};

KString packOf(const std::vector<std::pair<const char*, std::string>>& files, int storage = PackFile::Plain)
{
    PackFile pack;
    for (const auto& [name, data] : files)
        pack.appendData(KString(name), KString(data.data(), int(data.size())), storage);
    return pack.image();
}

std::string text(const PackFile::Content& content)
{
    return content.entry(0).toStdString();
}

// Drains what the drive posted to the main loop.
void settle()
{
    int turns = 0;
    runUntil([&] { return ++turns > 5; });
}

class KivoLinkDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        setProcessMode(0);
    }
    void TearDown() override { setProcessMode(0); }
    FakeLink link;
};

TEST_F(KivoLinkDriveTest, MissesInOneTurnGoOutOncePerPathAndArrivalsAnswerInOrder)
{
    DriveRef drive(new KivoLinkDrive(&link, 7, KString("/proj")));
    std::vector<std::string> answers;
    auto reader = [&](const char* who) {
        return [&answers, who](const PackFile::Content& c) { answers.push_back(std::string(who) + ":" + text(c)); };
    };
    drive->remoteFile(KString("/proj/a.png"), EventLoop::mainLoop(), reader("1"), {});
    drive->remoteFile(KString("/proj/b.png"), EventLoop::mainLoop(), reader("2"), {});
    drive->remoteFile(KString("/proj/a.png"), EventLoop::mainLoop(), reader("3"), {});
    EXPECT_FALSE(drive->rawFileExists(KString("/proj/a.png")));
    settle();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.asked(0), (std::vector<std::string>{"/proj/a.png", "/proj/b.png"}));
    // A read after that packet went out makes a new one.
    drive->remoteFile(KString("/proj/c.png"), EventLoop::mainLoop(), reader("4"), {});
    settle();
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.asked(1), (std::vector<std::string>{"/proj/c.png"}));

    // An empty record answers too, and the file then exists.
    ASSERT_TRUE(drive->appendPack(packOf({{"/proj/a.png", "AAA"}, {"/proj/c.png", ""}})));
    EXPECT_TRUE(answers.empty()) << "answers are posted, not called inside appendPack";
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"1:AAA", "3:AAA", "4:"}));
    EXPECT_TRUE(drive->rawFileExists(KString("/proj/c.png")));
    // The hash is the record's digest field.
    EXPECT_EQ(drive->contentMd5(KString("/proj/a.png")),
        PackFile(packOf({{"/proj/a.png", "AAA"}})).digest(KString("/proj/a.png")));

    // A hit on the caller's own loop is answered before remoteFile returns.
    answers.clear();
    drive->remoteFile(KString("/proj/a.png"), EventLoop::mainLoop(), reader("5"), {});
    EXPECT_EQ(answers, (std::vector<std::string>{"5:AAA"}));
    settle();
    EXPECT_EQ(link.sent.size(), 2u);

    // After disconnect the waiting reader gets nothing, a new miss is
    // answered empty at once, and no packet goes out.
    drive->disconnect();
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"5:AAA", "2:"}));
    drive->remoteFile(KString("/proj/d.png"), EventLoop::mainLoop(), reader("6"), {});
    EXPECT_EQ(answers.back(), "6:");
    settle();
    EXPECT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(text(drive->file(KString("/proj/a.png"))), "AAA") << "stored files still serve";
}

TEST_F(KivoLinkDriveTest, TheEnvironmentsOwnProcessAndUncleanNamesAskNothing)
{
    DriveRef drive(new KivoLinkDrive(&link, 7, KString("/proj")));
    int empty = 0;
    auto count = [&](const PackFile::Content& c) { empty += c.isEmpty() || c.length() == 0; };
    for (const char* path : {"/proj/../etc/passwd", "/other/a.png", "/proj//a", "/proj/a\\b"})
        drive->remoteFile(KString(path), EventLoop::mainLoop(), count, {});
    setProcessMode(1);
    drive->remoteFile(KString("/proj/a.png"), EventLoop::mainLoop(), count, {});
    EXPECT_EQ(empty, 5);
    settle();
    EXPECT_TRUE(link.sent.empty());

    // Records: the unclean and outside ones are refused, the rest stored.
    ASSERT_TRUE(drive->appendPack(packOf(
        {{"/proj/ok.kivo", "x"}, {"/proj/../x", "y"}, {"/elsewhere", "z"}, {"/proj/a\\b", "w"}, {"/proj/./q", "v"}})));
    EXPECT_EQ(drive->entryList(KString("/proj"), 3), (std::vector<KString>{KString("ok.kivo")}));
    EXPECT_FALSE(drive->rawFileExists(KString("/elsewhere")));
}

TEST_F(KivoLinkDriveTest, ListingsAndFolders)
{
    DriveRef drive(new KivoLinkDrive(&link, 7));
    ASSERT_TRUE(drive->appendPack(packOf({{"/a/x", "1"}, {"/a/b/y", "2"}})));
    struct Case {
        unsigned flags;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{2, {"x"}}, Case{1, {"b"}}, Case{3, {"b", "x"}}}) {
        std::vector<std::string> got;
        for (const KString& name : drive->entryList(KString("/a"), c.flags))
            got.push_back(name.toStdString());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names) << "flags " << c.flags;
    }
    EXPECT_TRUE(drive->isDir(KString("/a/b")));
    EXPECT_TRUE(drive->isDir(KString("/a/")));
    EXPECT_FALSE(drive->isDir(KString("/a/x")));
}

struct Heard {
    std::vector<std::string> paths;
    static void note(FS::Drive*, KString path, void* self)
    {
        static_cast<Heard*>(self)->paths.push_back(path.toStdString());
    }
};

TEST_F(KivoLinkDriveTest, WatchersHearOfTheirFileAndTheirFolderOnce)
{
    DriveRef drive(new KivoLinkDrive(&link, 7));
    ASSERT_TRUE(drive->appendPack(packOf({{"/p/d/f", "old"}})));
    Heard heard;
    const FS::Watcher watcher{EventLoop::mainLoop(), &Heard::note, &heard};
    drive->addWatcher(KString("/p/d/f"), watcher);
    drive->addWatcher(KString("/p/d"), watcher);
    drive->addWatcher(KString("/p/d"), watcher);
    drive->addWatcher(KString("/p"), watcher);
    const KString old = drive->contentMd5(KString("/p/d/f"));
    ASSERT_TRUE(drive->appendPack(packOf({{"/p/d/f", "new"}, {"/p/d/g", "more"}}, PackFile::Compressed)));
    EXPECT_EQ(text(drive->file(KString("/p/d/f"))), "new");
    EXPECT_NE(drive->contentMd5(KString("/p/d/f")), old);
    EXPECT_EQ(drive->contentMd5(KString("/p/d/f")).length(), 16);
    settle();
    std::sort(heard.paths.begin(), heard.paths.end());
    EXPECT_EQ(heard.paths, (std::vector<std::string>{"/p/d", "/p/d", "/p/d/f"}));

    // One removal takes one registration; a notice posted before a removal
    // does not call the removed watcher.
    heard.paths.clear();
    drive->removeWatcher(KString("/p/d"), watcher);
    ASSERT_TRUE(drive->appendPack(packOf({{"/p/d/g", "again"}})));
    drive->removeWatcher(KString("/p/d/f"), watcher);
    settle();
    EXPECT_EQ(heard.paths, (std::vector<std::string>{"/p/d"}));
}

TEST_F(KivoLinkDriveTest, APackOverItsBudgetIsRefusedWholeAndItsReadersAnsweredEmpty)
{
    DriveRef drive(new KivoLinkDrive(&link, 7));
    drive->setBudgets(1000, 1500);
    std::vector<std::string> answers;
    drive->remoteFile(
        KString("/big/b"), EventLoop::mainLoop(), [&](const PackFile::Content& c) { answers.push_back(text(c)); }, {});
    settle();
    // Compressed zeros decode far past their size on the wire.
    KString why;
    EXPECT_FALSE(drive->appendPack(
        packOf({{"/big/a", "small"}, {"/big/b", std::string(4000, '\0')}}, PackFile::Compressed), &why));
    EXPECT_NE(why.toStdString().find("1000"), std::string::npos) << why.toStdString();
    EXPECT_FALSE(drive->rawFileExists(KString("/big/a")));
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{""}));
    // The drive's budget counts what it holds, a replaced file once.
    EXPECT_TRUE(drive->appendPack(packOf({{"/big/a", std::string(900, 'a')}})));
    EXPECT_TRUE(drive->appendPack(packOf({{"/big/a", std::string(900, 'b')}})));
    EXPECT_FALSE(drive->appendPack(packOf({{"/big/c", std::string(700, 'c')}}), &why));
    EXPECT_FALSE(drive->appendPack(KString("not a pack"), &why));
}

TEST_F(KivoLinkDriveTest, ReadersOnFourThreads)
{
    DriveRef drive(new KivoLinkDrive(&link, 7));
    std::vector<std::unique_ptr<EventLoop>> loops;
    for (int i = 0; i < 4; ++i) {
        loops.push_back(std::make_unique<EventLoop>());
        ASSERT_TRUE(loops.back()->startRunLoopThread());
        loops.back()->setRunning(true);
    }
    std::atomic<int> answered{0}, full{0};
    constexpr int Each = 50;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            for (int k = 0; k < Each; ++k) {
                const KString path = KString("/f") + KString::number(k % 10);
                drive->remoteFile(path, loops[size_t(i)].get(),
                    [&, i](const PackFile::Content& c) {
                        EXPECT_TRUE(loops[size_t(i)]->isCurrentThread());
                        full += text(c) == "ok";
                        ++answered;
                    },
                    {});
                drive->entryList(KString("/"), 3);
                drive->rawFileExists(path);
            }
        });
    }
    for (std::thread& t : readers)
        t.join();
    settle();
    std::vector<std::pair<const char*, std::string>> files;
    static const char* names[] = {"/f0", "/f1", "/f2", "/f3", "/f4", "/f5", "/f6", "/f7", "/f8", "/f9"};
    for (const char* name : names)
        files.emplace_back(name, "ok");
    ASSERT_TRUE(drive->appendPack(packOf(files)));
    EXPECT_TRUE(KivoTest::waitUntil([&] { return answered.load() == 4 * Each; }));
    EXPECT_EQ(full.load(), 4 * Each);
    // Each path was asked for at most once.
    std::vector<std::string> asked;
    for (size_t i = 0; i < link.sent.size(); ++i)
        for (const std::string& p : link.asked(i))
            asked.push_back(p);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
    for (auto& loop : loops)
        loop->quit(true);
}

} // namespace
