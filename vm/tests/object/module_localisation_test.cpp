/*
 * Checks how a module finds its translations, using a packed translation file served from a drive
 * that counts reads. The file is read on the first translation or the first real language, and its
 * contents then serve later lookups. Changing the language runs the programs attached to the
 * language handle. The fixture owns both the drive and the module and releases the module first.
 */
#include "support/test_module.h"

#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

namespace {

struct Counter : CustomProgram {
    int runs = 0;
    void hook(Context*, void*) override { ++runs; }
};

// A memory drive that counts the files read from it.
class CountingDrive : public MemoryDrive {
public:
    using MemoryDrive::MemoryDrive;
    // Counts the request before passing it on, so a request for a missing file would count too.
    PackFile::Content file(const KString& path) override
    {
        ++reads;
        lastPath = path;
        return MemoryDrive::file(path);
    }
    int reads = 0;
    KString lastPath;
};

KString translations()
{
    PackFile pack;
    pack.appendData(KString("/projects/test/App.kivo"), KString("App {}"), 0);
    // Each table maps a language to its texts. "Localizable" answers when no table is named, and
    // its "default" entry stands in for texts the language lacks; "Menu" has no such entry.
    pack.appendData(KString("/projects/test/__kivo_l10n"),
        KString("{\"Localizable\": {\"default\": {\"Hello\": \"Hello!\", \"Bye\": \"Goodbye\"},"
                " \"fr\": {\"Hello\": \"Bonjour\"}},"
                " \"Menu\": {\"fr\": {\"Open\": \"Ouvrir\"}}}"),
        0);
    return pack.image();
}

struct ModuleLocalisation : testing::Test {
    void SetUp() override
    {
        drive = new CountingDrive(translations());
        module = KivoModule::create(TestModule::buildImage(true), drive);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        // Null when a test has already released the module, or when creating it failed in SetUp.
        if (module)
            module->release();
        drive->release();
    }
    CountingDrive* drive = nullptr;
    KivoModule* module = nullptr;
};

TEST_F(ModuleLocalisation, CurrentLanguageWinsOverDefault)
{
    EXPECT_TRUE(module->language().isNull());
    module->setLanguage(KString()); // creates nothing
    EXPECT_EQ(drive->reads, 0);
    EXPECT_EQ(module->translate(KString("Hello")), KString("Hello!"));
    EXPECT_EQ(drive->reads, 1);
    EXPECT_EQ(drive->lastPath, KString("/projects/test/__kivo_l10n"));
    module->setLanguage(KString("fr"));
    EXPECT_EQ(module->language(), KString("fr"));
    EXPECT_EQ(module->translate(KString("Hello")), KString("Bonjour"));
    // "Bye" has no French text, so the default entry answers. "Absent" is in neither and comes
    // back as it was given.
    EXPECT_EQ(module->translate(KString("Bye")), KString("Goodbye"));
    EXPECT_EQ(module->translate(KString("Absent")), KString("Absent"));
    EXPECT_EQ(module->translate(KString("Open"), KString("Menu")), KString("Ouvrir"));
    EXPECT_EQ(module->translateInBinding(nullptr, KString("Hello")), KString("Bonjour"));
    // Still the one read from the first translation: neither the language change nor the later
    // lookups went back to the drive.
    EXPECT_EQ(drive->reads, 1);
}

TEST_F(ModuleLocalisation, SetLanguageCreatesTheTranslations)
{
    module->setLanguage(KString("fr"));
    EXPECT_EQ(drive->reads, 1);
    EXPECT_EQ(module->translate(KString("Hello")), KString("Bonjour"));
}

TEST_F(ModuleLocalisation, LanguageChangeNotifiesOnlyTheLanguageDependents)
{
    module->localization();
    Counter translated;
    Counter unrelated;
    uint64_t otherDependents = 0;
    HandleState::addDependent(module->languageHandle(), translated.nodeWord(), nullptr);
    HandleState::addDependent(&otherDependents, unrelated.nodeWord(), nullptr);
    module->setLanguage(KString("fr"));
    EXPECT_EQ(translated.runs, 1);
    // Setting the same language again is no change, so the count stays at 1. "de" counts as one
    // although the file has no texts for it.
    module->setLanguage(KString("fr"));
    EXPECT_EQ(translated.runs, 1);
    module->setLanguage(KString("de"));
    EXPECT_EQ(translated.runs, 2);
    EXPECT_EQ(unrelated.runs, 0);
    // The list head is a local declared after this counter and so is destroyed before it;
    // unlinking keeps the node from pointing at a dead head.
    unrelated.node.unlink();

    // A module that goes first lets go of the dependents still attached.
    module->release();
    // Keeps TearDown from releasing the module a second time.
    module = nullptr;
    EXPECT_EQ(translated.node.back, nullptr);
}

TEST(ModuleLocalisationFile, MissingFileTranslatesEveryTextToItself)
{
    auto* empty = new MemoryDrive(KString());
    // Two ways to have no file: a drive that lacks it, and no drive at all.
    for (FS::Drive* drive : {static_cast<FS::Drive*>(empty), static_cast<FS::Drive*>(nullptr)}) {
        KivoModule* module = KivoModule::create(TestModule::buildImage(true), drive);
        ASSERT_NE(module, nullptr);
        module->setLanguage(KString("fr"));
        EXPECT_EQ(module->translate(KString("Hello")), KString("Hello"));
        EXPECT_EQ(module->translate(KString("Open"), KString("Menu")), KString("Open"));
        module->release();
    }
    empty->release();
}

} // namespace
