// The theme: its fade on a stepped canvas clock, the theme files it reads
// (built-in and custom, watched) and the style information's widths.
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/toolkit/kivo_style_info.h"
#include "ide/toolkit/kivo_theme.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "support/ide_test_support.h"
#include "vm/stdlib/theme_colors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string g_darkFile;

FS::Path darkFile()
{
    return FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(g_darkFile));
}

const Color White(0xFFFFFFu), Black(0x000000u);

KString name(const char* text)
{
    return KString::fromLiteral(text);
}

class Theme : public testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        KivoTheme::resetForTests();
        folder =
            IdeTest::scratch(std::string("theme-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(folder.empty());
        g_darkFile = folder + "/darkTheme.json";
        write(g_darkFile, R"({"Background": "#000000", "Accent": "#FF0000", "Empty": "", "Number": 12,
            "NoColour": "not a colour", "Accent": "#00FF00"})");
        KivoTheme::setDarkThemeFileHook(&darkFile);
    }
    void TearDown() override
    {
        KivoTheme::resetForTests();
        KivoTheme::setDarkThemeFileHook(nullptr);
        std::filesystem::remove_all(folder);
    }
    // Counts the theme's emissions in order: "c" changed, "d" darkChanged.
    void listen()
    {
        KivoTheme::instance()->changed.connect([this] { events += "c"; });
        KivoTheme::instance()->darkChanged.connect([this] { events += "d"; });
    }
    // Runs the main loop until the theme emitted changed or 2 s passed.
    bool waitForChange()
    {
        const size_t before = events.size();
        auto loop = Platform::RunLoop::current();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (events.size() == before && std::chrono::steady_clock::now() < until)
            loop->runFor(5000000);
        return events.size() > before;
    }

    // The process's canvas (another test's, or one of this test's own),
    // stepped by exactly 16 ms a frame.
    Canvas* canvas()
    {
        if (!Canvas::instance())
            ownCanvas = std::make_unique<Canvas>();
        return Canvas::instance();
    }
    void frame() { canvas()->frameLoop().advance(true, 0); }

    std::string folder;
    std::string events;
    std::unique_ptr<Canvas> ownCanvas;
};

// A fade to dark on a 16 ms frame clock: the first frame arms it, the second
// records its time, then every frame adds 16/150 until exactly 1, where the
// callback ends. Each non-first step emits changed.
TEST_F(Theme, AFadeRisesOnTheFrameClockToExactlyOne)
{
    frame();
    const size_t callbacks = canvas()->frameLoop().frameCallbackCount();
    listen();
    KivoTheme* theme = KivoTheme::instance();
    theme->setDark(true, true);
    EXPECT_EQ(events, "cd"); // the load, then the mode
    EXPECT_EQ(KivoTheme::darkModeMix(), 0.0f);
    EXPECT_EQ(canvas()->frameLoop().frameCallbackCount(), callbacks + 1);
    std::vector<float> mixes;
    for (int i = 1; i <= 14; ++i) {
        frame();
        mixes.push_back(KivoTheme::darkModeMix());
    }
    EXPECT_EQ(mixes[0], 0.0f);
    EXPECT_EQ(mixes[1], 0.0f);
    for (size_t i = 2; i < mixes.size() && mixes[i] < 1; ++i)
        EXPECT_NEAR(mixes[i], float(i - 1) * 16 / 150, 1e-5) << "frame " << i + 1;
    EXPECT_EQ(mixes.back(), 1.0f);
    EXPECT_FALSE(theme->isAnimating());
    frame(); // the walk that drops the stopped callback
    EXPECT_EQ(canvas()->frameLoop().frameCallbackCount(), callbacks);
    // Between: the light value mixed toward the dark one; at 1 the dark one.
    EXPECT_EQ(KivoTheme::background(), Black);
}

// Reversed after 75 ms of fading, the fade goes back from the mix reached.
TEST_F(Theme, AReversedFadeReturnsFromTheMixReached)
{
    frame();
    KivoTheme* theme = KivoTheme::instance();
    theme->setDark(true, true);
    frame();
    frame();
    for (int i = 0; i < 5; ++i) // 80 ms of fading
        frame();
    const float reached = KivoTheme::darkModeMix();
    EXPECT_NEAR(reached, 80.0f / 150, 1e-5);
    theme->setDark(false, true);
    EXPECT_TRUE(theme->isAnimating());
    int frames = 0;
    while (theme->isAnimating() && frames < 100) {
        frame();
        ++frames;
    }
    EXPECT_EQ(KivoTheme::darkModeMix(), 0.0f);
    // Back in about the same time, with no new arming frames.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 6);
}

// The file's and the switches' edge cases, in one pass over one theme.
TEST_F(Theme, ColoursSwitchesAndTheTableFollowTheRules)
{
    listen();
    KivoTheme* theme = KivoTheme::instance();
    // Before any switch to dark: the light values.
    EXPECT_EQ(KivoTheme::background(), White);
    EXPECT_EQ(KivoTheme::headerBackground(), Color(0xFAFAFAu));
    theme->setDark(true, false);
    EXPECT_EQ(KivoTheme::darkModeMix(), 1.0f);
    EXPECT_EQ(events, "cd");
    EXPECT_TRUE(Color::darkAppearance());
    const struct {
        const char* name;
        Color expected;
    } cases[] = {
        {"Background", Black},
        {"background", White}, // names are matched exactly
        {"Accent", Color(0xFF0000u)}, // the first of a name wins
        {"Empty", White},
        {"Number", White},
        {"NoColour", White},
        {"Missing", White},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivoTheme::color(name(c.name), White), c.expected) << c.name;
    // The same mode again does nothing: no load, no emission.
    write(g_darkFile, "{}");
    theme->setDark(true, true);
    EXPECT_EQ(events, "cd");
    EXPECT_FALSE(theme->isAnimating());
    // To light without a fade: mix 0 at once, changed then darkChanged; the
    // table keeps the dark colours.
    theme->setDark(false, false);
    EXPECT_EQ(events, "cdcd");
    EXPECT_EQ(KivoTheme::darkModeMix(), 0.0f);
    EXPECT_EQ(KivoTheme::background(), White);
    EXPECT_EQ(ThemeColors::table().size(), 2u);
    EXPECT_FALSE(Color::darkAppearance());
}

// Files that give an empty table: too large, a folder, no object, missing.
TEST_F(Theme, BadThemeFilesGiveAnEmptyTable)
{
    const std::string big = folder + "/big.json";
    write(big, "{\"Background\": \"#000000\"," + std::string(KivoTheme::MaxFileBytes, ' ') + "}");
    const std::string list = folder + "/list.json";
    write(list, "[\"#000000\"]");
    std::filesystem::create_directory(folder + "/folder.json");
    const std::string good = folder + "/darkTheme.json";
    for (const std::string& path : {big, list, folder + "/folder.json", folder + "/missing.json"}) {
        KivoTheme::loadColors(KivoIDEDrive::shared(), KString::fromUtf8(good), nullptr);
        ASSERT_FALSE(ThemeColors::table().empty());
        KivoTheme::loadColors(KivoIDEDrive::shared(), KString::fromUtf8(path), nullptr);
        EXPECT_TRUE(ThemeColors::table().empty()) << path;
    }
}

// A custom theme file: fully applied from the start, reloaded on an edit and
// on a rename over it, emptied when deleted and read again when it returns;
// setDark changes neither the mix nor the table.
TEST_F(Theme, ACustomFileIsAppliedAtOnceAndFollowedWhileItChanges)
{
    const std::string custom = folder + "/custom.json";
    write(custom, R"({"Background": "#102030"})");
    KivoTheme::setCustomThemePath(KString::fromUtf8(custom));
    listen();
    EXPECT_EQ(KivoTheme::darkModeMix(), 1.0f);
    EXPECT_EQ(KivoTheme::background(), Color(0x102030u));
    KivoTheme::instance()->setDark(true, true);
    EXPECT_EQ(events, "");
    EXPECT_FALSE(KivoTheme::instance()->isAnimating());
    EXPECT_EQ(KivoTheme::darkModeMix(), 1.0f);

    write(custom, R"({"Background": "#405060"})");
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(KivoTheme::background(), Color(0x405060u));

    write(custom + ".tmp", R"({"Background": "#708090"})");
    ASSERT_EQ(std::rename((custom + ".tmp").c_str(), custom.c_str()), 0);
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(KivoTheme::background(), Color(0x708090u));

    ASSERT_EQ(std::remove(custom.c_str()), 0);
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(KivoTheme::background(), White);
    write(custom, R"({"Background": "#111111"})");
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(KivoTheme::background(), Color(0x111111u));
}

// Line and pixel widths by root scale: whole device pixels, at least one
// (a root zoomed out below 1 still gets a hairline).
TEST(StyleInfo, WidthsFollowTheRootScale)
{
    const struct {
        float scale, line, pixel;
    } cases[] = {
        {1, 1, 1}, {2, 1, 0.5f}, {3, 1, 1.0f / 3}, {2.5f, 0.8f, 0.4f}, {0.5f, 2, 2},
        {0, 1, 1}, // no usable scale: as without a root
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(KivoStyleInfo::lineWidthAt(c.scale), c.line) << c.scale;
        EXPECT_FLOAT_EQ(KivoStyleInfo::pixelWidthAt(c.scale), c.pixel) << c.scale;
    }
}

} // namespace
