// The environment's persisted layout, theme and font: defaults on a first
// start, stored values read back, and every kind of bad value replaced by
// its default with one line naming the key.
#include "ide/shell/ide_settings.h"

#include "support/ide_test_support.h"

#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each test gets a preferences domain of its own, so values stored by one test cannot reach
// another. SetUp changes two process-wide things, XDG_CONFIG_HOME and the application id, and
// TearDown puts the variable back as it was and clears the id.
class IdeSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The preferences files go to the test's own folder.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Unset and set-but-empty are different states, and oldConfig is "" for both. The flag
        // tells TearDown which one to restore.
        hadConfig = old != nullptr;
        // Copied before the setenv below, which may invalidate the pointer getenv returned.
        oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", IdeTest::scratch("ide_settings").c_str(), 1);
        static int counter = 0;
        // The process id separates test binaries running at the same time, and the static counter
        // separates tests within one process. For process 812 the names end in "812-1", then
        // "812-2". The counter must be static because googletest builds a new fixture object for
        // each test.
        const std::string domain = "io.kivo.settings-test" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        KSettings::setApplicationId(KString(domain.c_str()));
    }
    void TearDown() override
    {
        // Flushed first, while the test's application id and XDG_CONFIG_HOME are still in force.
        Platform::PreferencesStore::flush();
        KSettings::setApplicationId(KString());
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    bool hadConfig = false;
    std::string oldConfig;
};

TEST_F(IdeSettingsTest, AFirstStartHasTheDefaultsAndWrittenValuesComeBack)
{
    // Both reads below share this vector with no clear between them, so it must still be empty
    // after the second.
    std::vector<KString> complaints;
    const IdeSettings first = IdeSettingsStore::read(&complaints);
    EXPECT_TRUE(complaints.empty());
    EXPECT_EQ(first.layout.leftPanelWidth, 250);
    EXPECT_EQ(first.layout.rightPanelWidth, 250);
    EXPECT_EQ(first.layout.consoleHeight, 240);
    EXPECT_EQ(first.layout.customPanelHeight, 240);
    EXPECT_EQ(first.layout.toolboxPanelHeight, 240);
    EXPECT_FALSE(first.layout.toolboxCollapsed || first.layout.collapsibleSidePanels || first.layout.leftPanelPinned ||
        first.layout.rightPanelPinned);
    EXPECT_FALSE(first.dark);
    EXPECT_EQ(first.font.name.toUtf8().toStdString(), "Source Code Pro Medium");
    EXPECT_EQ(first.font.size, 16);
    EXPECT_TRUE(first.simulatorOnTop);

    // Only two fields differ from a default IdeLayout, but writeLayout is handed the whole struct.
    IdeLayout layout;
    layout.leftPanelWidth = 320;
    layout.rightPanelPinned = true;
    IdeSettingsStore::writeLayout(layout);
    IdeSettingsStore::writeFont({KString::fromLiteral("DejaVu Sans Mono Bold"), 14});
    IdeSettingsStore::writeDark(true, false);
    const IdeSettings again = IdeSettingsStore::read(&complaints);
    EXPECT_TRUE(complaints.empty());
    EXPECT_EQ(again.layout.leftPanelWidth, 320);
    EXPECT_TRUE(again.layout.rightPanelPinned);
    EXPECT_EQ(again.font.name.toUtf8().toStdString(), "DejaVu Sans Mono Bold");
    EXPECT_EQ(again.font.size, 14);
    EXPECT_TRUE(again.dark);
}

TEST_F(IdeSettingsTest, BadValuesGiveTheDefaultAndOneLineEach)
{
    // The raw keys are written through KSettings because the typed writers of IdeSettingsStore
    // could not carry a string as a width.
    KSettings settings;
    settings.setString("ide/leftPanelWidth", "wide"); // wrong kind
    // NaN compares false with every bound, so a range check that only looks for "too small" or
    // "too large" would let it through.
    settings.setDouble("ide/rightPanelWidth", std::numeric_limits<double>::quiet_NaN());
    settings.setDouble("ide/consoleHeight", -1);
    settings.setDouble("ide/customPanelHeight", 4096.5);
    settings.setDouble("ide/toolboxPanelHeight", 4096); // the largest that counts
    settings.setInt("ide/leftPanelPinned", 1); // wrong kind
    // One below the smallest size that counts, 8.
    settings.setInt("editor/fontsize", 7);
    settings.setString("editor/fontname", std::string(257, 'a').c_str());
    std::vector<KString> complaints;
    const IdeSettings read = IdeSettingsStore::read(&complaints);
    EXPECT_EQ(read.layout.leftPanelWidth, 250);
    EXPECT_EQ(read.layout.rightPanelWidth, 250);
    EXPECT_EQ(read.layout.consoleHeight, 240);
    EXPECT_EQ(read.layout.customPanelHeight, 240);
    EXPECT_EQ(read.layout.toolboxPanelHeight, 4096);
    EXPECT_FALSE(read.layout.leftPanelPinned);
    EXPECT_EQ(read.font.size, 16);
    EXPECT_EQ(read.font.name.toUtf8().toStdString(), "Source Code Pro Medium");
    // Eight keys were set and only toolboxPanelHeight is valid, which leaves seven lines. The
    // check is an ASSERT because the next line indexes the vector.
    ASSERT_EQ(complaints.size(), 7u);
    // The font name was stored last but is reported first, so the lines do not follow the order of
    // writing.
    EXPECT_NE(complaints[0].toUtf8().toStdString().find("\"editor/fontname\""), std::string::npos);

    // The edges that count: 8 and 64, a name of 256 bytes; 65 and an empty name do not.
    for (const auto& [size, name, bad] :
        {std::tuple<int, std::string, size_t>{8, std::string(256, 'b'), 0}, {64, "Mono", 0}, {65, "", 2}}) {
        // Without this the first row would still see the bad panel values stored above, and their
        // lines would spoil its count of 0.
        settings.clear();
        settings.setInt("editor/fontsize", size);
        settings.setString("editor/fontname", name.c_str());
        complaints.clear();
        const IdeSettings edge = IdeSettingsStore::read(&complaints);
        EXPECT_EQ(complaints.size(), bad) << size;
        // In the bad row the size falls back to its default instead of the row's 65, so only good
        // rows can be compared with what was stored.
        if (!bad) {
            EXPECT_EQ(edge.font.size, size);
        }
    }
}

// A plain TEST, since darkAtStart gets everything through its arguments and needs no preferences.
// It has its own suite name because googletest does not allow TEST and TEST_F in one suite.
TEST(IdeSettingsDark, TheSystemsChangeWhileClosedIsFollowed)
{
    struct Case {
        bool storedDark, storedSystemDark, systemDark;
        bool dark, store;
    };
    // When the stored system state differs from the present one, the system wins and the result
    // must be stored. When they agree, the stored choice stands and nothing is written. In the
    // second row false became true, so both results are true.
    const Case cases[] = {
        {false, false, false, false, false}, // first start, light system
        {false, false, true, true, true}, // the system turned dark while closed
        {false, true, true, false, false}, // dark system, the user chose light: stays light
        {true, true, false, false, true}, // the system turned light while closed
        {true, false, false, true, false}, // light system, the user chose dark
    };
    for (const Case& c : cases) {
        const IdeSettingsStore::DarkStart start =
            IdeSettingsStore::darkAtStart(c.storedDark, c.storedSystemDark, c.systemDark);
        EXPECT_EQ(start.dark, c.dark) << c.storedDark << c.storedSystemDark << c.systemDark;
        EXPECT_EQ(start.store, c.store) << c.storedDark << c.storedSystemDark << c.systemDark;
    }
}

} // namespace
