/*
 * Checks typed settings from the KSettings calls down to the text file that the preferences store
 * writes. Reads and writes go through a cache shared by the KSettings objects of the process, and
 * the file follows later, on a flush, after an interval or at exit. Tests that care about the file
 * therefore flush and discard the cache, or write the file by hand before anything reads it. The
 * fixture redirects the configuration folder and sets a new application id, so tests cannot see
 * each other's values.
 */
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "core/time/kdatetime.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Each test gets its own domain and configuration folder.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = KivoTest::scratchFolder();
        ASSERT_FALSE(folder.empty());
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // The counter outlives the fixture objects, and together with the process id it gives each
        // test a domain name not used before in this run.
        static int counter = 0;
        domain = "org.kivo.test" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        KSettings::setApplicationId(KString(domain.c_str()));
    }
    void TearDown() override
    {
        // Writes may still be pending here. They are flushed while the environment still points to
        // this test's folder, before the next SetUp changes it.
        Platform::PreferencesStore::flush();
        KSettings::setApplicationId(KString());
    }
    // Writes what is pending and reads the files again.
    void reload()
    {
        // The flush has to come first, so that the pending writes are on disk when later reads go
        // to the files again.
        ASSERT_TRUE(Platform::PreferencesStore::flush());
        Platform::PreferencesStore::discardCache();
    }
    // A file that does not exist yet gives an empty text, which lets a caller poll until the
    // content appears.
    std::string fileText() const
    {
        std::ifstream in(Platform::PreferencesStore::domainFile(domain));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder;
    std::string domain;
};

} // namespace

TEST_F(SettingsTest, KindsStayDistinctThroughTheFile)
{
    {
        KSettings settings;
        EXPECT_FALSE(settings.contains("flag"));
        EXPECT_EQ(settings.intValue("flag", 7), 7);
        settings.setBool("flag", true);
        settings.setInt("count", -3);
        // The value is beyond the range of a signed 32-bit int, so it is stored and read back as
        // unsigned.
        settings.setInt("big", 4000000000u);
        settings.setDouble("ratio", 0.1);
        settings.setString("name", KString::fromUtf16(u"Z\u00FCrich \u0100"));
        // Blank, line end and percent sign have a meaning in the file format, so this string comes
        // back intact only if they are escaped.
        settings.setString("bytes", KString(std::string("\xFF\x80 \n%").c_str()));
        settings.setStringList("list", {KString("a b"), KString(std::string("\xE9").c_str()), KString()});
        settings.setDateTime("when", KDateTime::fromMilliseconds(1496749937250));
    }
    reload();
    KSettings settings;
    EXPECT_TRUE(settings.boolValue("flag"));
    // Kinds are not converted into each other: reading with another kind gives the caller's
    // default, as if the key were missing.
    EXPECT_EQ(settings.intValue("flag", 7), 7); // a bool is not a number
    EXPECT_EQ(settings.doubleValue("flag", 2.5), 2.5);
    EXPECT_EQ(settings.stringValue("flag", "d").toStdString(), "d");
    EXPECT_EQ(settings.intValue("count"), -3);
    EXPECT_FALSE(settings.boolValue("count"));
    EXPECT_EQ(settings.intValue("big", 0u), 4000000000u);
    EXPECT_EQ(settings.doubleValue("ratio"), 0.1);
    EXPECT_EQ(settings.intValue("ratio", 1), 1);
    EXPECT_TRUE(settings.stringValue("name") == KString::fromUtf16(u"Z\u00FCrich \u0100"));
    const KString bytes = settings.stringValue("bytes");
    // A single string keeps its 8-bit storage through the file. An 8-bit list item comes back as
    // UTF-16 instead, with the same character, as the checks below show.
    EXPECT_FALSE(bytes.isUtf16());
    EXPECT_EQ(bytes.toStdString(), "\xFF\x80 \n%");
    const std::vector<KString> list = settings.stringListValue("list");
    // The empty last item counts too; a reader that skipped it would return two.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].toStdString(), "a b");
    EXPECT_TRUE(list[1].isUtf16());
    EXPECT_EQ(list[1].at(0).ucs, 0xE9);
    EXPECT_TRUE(list[2].isEmpty());
    EXPECT_EQ(settings.stringListValue("name", {KString("x")}).size(), 1u);
    EXPECT_EQ(settings.dateTimeValue("when").toMilliseconds(), 1496749937250);
    EXPECT_FALSE(settings.dateTimeValue("name").isValid());
}

TEST_F(SettingsTest, GroupsKeysAndRemoval)
{
    KSettings settings;
    settings.beginGroup("a");
    settings.beginGroup("b");
    EXPECT_EQ(settings.group().toStdString(), "a/b");
    settings.endGroup();
    EXPECT_EQ(settings.group().toStdString(), "a");
    settings.setInt("k", 1);
    settings.endGroup();
    settings.setInt("k", 2);
    // Leaving the group matters: the same short key names a/k inside the group and k outside, and
    // the two values stay apart.
    EXPECT_EQ(settings.intValue("k"), 2);
    EXPECT_EQ(settings.intValue("a/k"), 1);
    settings.beginGroup("project/user");
    // A group name may itself contain a slash. In the full key slashes become dots, and an empty
    // key gives the group alone, without a dot at the end.
    EXPECT_EQ(settings.fullKey("projects").toStdString(), "project.user.projects");
    EXPECT_EQ(settings.fullKey("").toStdString(), "project.user");
    settings.endGroup();
    EXPECT_EQ(settings.fullKey("project/recents").toStdString(), "project.recents");

    settings.setInt("window", 1);
    settings.setInt("window/x", 2);
    settings.setInt("windowSize", 3);
    // Removing a key also removes what lies below it, here window/x. windowSize merely starts with
    // the same letters and must stay.
    settings.remove("window");
    EXPECT_FALSE(settings.contains("window"));
    EXPECT_FALSE(settings.contains("window/x"));
    EXPECT_TRUE(settings.contains("windowSize"));

    settings.beginGroup("g");
    settings.setInt("0", 1);
    settings.setString("1/path", "p");
    settings.setString("1/name", "n");
    std::vector<KString> children = settings.childKeys();
    std::sort(children.begin(), children.end());
    // Both keys below 1 fold into the single child 1. The children are sorted first because their
    // order is not part of the check.
    EXPECT_EQ(children, (std::vector<KString>{"0", "1"}));
    settings.endGroup();
    children = settings.childKeys();
    std::sort(children.begin(), children.end());
    // At the top level, a and g appear because keys exist below them, and nothing remains of
    // window.
    EXPECT_EQ(children, (std::vector<KString>{"a", "g", "k", "windowSize"}));

    settings.clear();
    EXPECT_TRUE(settings.childKeys().empty());
}

TEST_F(SettingsTest, WritesAreVisibleAtOnceAndCoalesced)
{
    {
        KSettings writer;
        writer.setString("shared", "now");
    }
    KSettings reader;
    // The writer is gone and nothing was flushed, so the value must come from the shared cache.
    EXPECT_EQ(reader.stringValue("shared").toStdString(), "now"); // before any file is written
    EXPECT_EQ(KSettings::stringValueForApplication(KString(domain.c_str()), "shared").toStdString(), "now");

    // Many short-lived writers: the file follows within the interval, once.
    for (int i = 0; i < 50; ++i) {
        KSettings settings;
        settings.setInt("n", i);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The file is written in the background, so this polls for the last value, 49. The deadline of
    // 5 seconds keeps a failure from hanging the test.
    while (fileText().find("i =n 49") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(fileText().find("i =n 49"), std::string::npos);
}

TEST_F(SettingsTest, DamagedFilesAreReadSafely)
{
    const std::string path = Platform::PreferencesStore::domainFile(domain);
    ::mkdir((folder + "/kivo").c_str(), 0755);
    {
        std::ofstream out(path);
        // The first value line is valid, and the others each break one rule: a number beyond 32
        // bits, a list of 5 with one item, an invalid escape, an unknown kind, and an escape cut
        // off by the end of the file.
        out << "kivo-preferences 1\n"
               "b =ok 1\n"
               "i =huge 99999999999\n"
               "l =list 5 =a\n"
               "s =bad %zz\n"
               "x =unknown 1\n"
               "s =cut %4";
    }
    // Without this, a domain already in the cache would not be read from the new file.
    Platform::PreferencesStore::discardCache();
    // The capture starts before the settings object exists, because the warning is printed once
    // the file gets loaded.
    testing::internal::CaptureStderr();
    KSettings settings;
    // One bad line must not cost the good ones; the damaged keys simply count as missing.
    EXPECT_TRUE(settings.boolValue("ok"));
    EXPECT_FALSE(settings.contains("huge"));
    EXPECT_FALSE(settings.contains("list"));
    EXPECT_FALSE(settings.contains("bad"));
    EXPECT_FALSE(settings.contains("cut"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("malformed"), std::string::npos);
    EXPECT_EQ(KSettings::applicationId().toStdString(), domain);
}

TEST_F(SettingsTest, DatesBeyondWhatADateHoldsAreRefused)
{
    const std::string path = Platform::PreferencesStore::domainFile(domain);
    ::mkdir((folder + "/kivo").c_str(), 0755);
    {
        std::ofstream out(path);
        out << "kivo-preferences 1\n"
               "t =ok 0\n"
               "t =huge 1e300\n"
               "t =tiny -1e300\n"
               "t =past 9.3e12\n"
               "t =inf inf\n"
               "t =nan nan\n";
    }
    Platform::PreferencesStore::discardCache();
    testing::internal::CaptureStderr();
    KSettings settings;
    // The file stores seconds counted from the start of 2001 UTC, so 0 becomes 978307200000 ms
    // since 1970.
    EXPECT_EQ(settings.dateTimeValue("ok").toMilliseconds(), 978307200000);
    for (const char* key : {"huge", "tiny", "past", "inf", "nan"}) {
        EXPECT_FALSE(settings.contains(key)) << key;
        EXPECT_FALSE(settings.dateTimeValue(key).isValid()) << key;
    }
    // Five of the six lines are refused and reported as one count.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("5 malformed"), std::string::npos);

    // A value that reaches the store without the file is refused when read.
    Platform::PreferenceValue far;
    far.kind = Platform::PreferenceValue::Date;
    for (double number : {1e300, -1e300, std::nan("")}) {
        far.number = number;
        // Setting the value in the store goes around the checks of the file reader, so
        // dateTimeValue has to test the range itself before it converts the number. NaN needs care
        // there, since it compares false with any limit.
        Platform::PreferencesStore::setValue(domain, "direct", far);
        const KDateTime fallback = KDateTime::fromMilliseconds(5);
        EXPECT_EQ(settings.dateTimeValue("direct", fallback), fallback) << number;
    }
}

// The check needs a process whose exit is its own: the death test runs this
// test again in a fresh process, which finds the folder in the environment.
TEST(SettingsAtExit, WritesOfASettingsObjectAliveAtExitAreSaved)
{
    // In this style the child starts the program anew and runs this test from its first line up to
    // EXPECT_EXIT, so the code before that runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder;
    if (const char* inherited = std::getenv("KIVO_TEST_EXIT_FOLDER")) {
        folder = inherited;
    } else {
        folder = KivoTest::scratchFolder();
        ASSERT_FALSE(folder.empty());
        // This must be set before the child starts. It makes parent and child use the same folder,
        // so that the parent can read what the child wrote.
        setenv("KIVO_TEST_EXIT_FOLDER", folder.c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    // The name is fixed and has no process id in it, since the two processes would otherwise look
    // at different files.
    const std::string domain = "org.kivo.test.exit";
    KSettings::setApplicationId(KString(domain.c_str()));
    // The child never calls flush, so the value can reach the file only through the work done
    // during std::exit. Removing a key that does not exist must not disturb the pending write.
    EXPECT_EXIT(
        {
            // Reachable and never destroyed: only the exit can write it.
            static KSettings* alive = new KSettings;
            alive->setInt("kept", 5);
            alive->remove("missing");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Cleared again so that a repeated run in this process makes a new folder and does not take
    // itself for the child.
    unsetenv("KIVO_TEST_EXIT_FOLDER");
    KSettings::setApplicationId(KString());
    std::ifstream in(Platform::PreferencesStore::domainFile(domain));
    std::stringstream text;
    text << in.rdbuf();
    // The parent never set this value itself, so finding it in the file shows that the child saved
    // it on its way out.
    EXPECT_NE(text.str().find("i =kept 5"), std::string::npos) << text.str();
}
