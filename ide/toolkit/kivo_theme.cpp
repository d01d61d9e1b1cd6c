/*
 * Switches the environment between light and dark by driving two pieces of state held in
 * ThemeColors: a table of dark colours and a mix from 0 (light) to 1 (dark). setDark picks the
 * target, then sets the mix at once or lets the canvas's frame loop call step until the mix
 * reaches its end, while loadColors replaces the table and tells the listeners. A custom theme
 * file must be named before the instance is made, because the constructor is what loads it and
 * starts its watch.
 */
#include "ide/toolkit/kivo_theme.h"

#include "core/eventloop/event_loop.h"
#include "core/file/platform/file_watcher.h"
#include "core/fs/drive.h"
#include "core/fs/kurl.h"
#include "core/json/json_value.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "vm/stdlib/theme_colors.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

KivoTheme* g_instance = nullptr;
KString g_customPath;
KivoTheme::DarkThemeFileHook g_darkThemeFile = nullptr;

// A fade from one end to the other takes this many milliseconds.
constexpr float FadeMs = 150;

// Failures already logged, by file and kind, so that a watched file that
// stays broken does not repeat its line at every change; a good load of the
// file forgets them.
std::set<std::pair<std::string, int>>& loggedFailures()
{
    static std::set<std::pair<std::string, int>> logged;
    return logged;
}

// insert reports whether the pair is new, so a repeated failure of one kind stays silent. Both
// size checks in readTable share kind 2 and so share one line.
void logOnce(const KString& path, int kind, const char* what)
{
    const std::string name = path.toStdString();
    if (loggedFailures().insert({name, kind}).second)
        KDebug::errorFormat("Theme: %s %s: the theme has no colours", name.c_str(), what);
}

void forgetFailures(const KString& path)
{
    const std::string name = path.toStdString();
    auto& logged = loggedFailures();
    for (auto it = logged.begin(); it != logged.end();)
        it = it->first == name ? logged.erase(it) : std::next(it);
}

// The table of a theme file's text: empty when it is no JSON object.
ThemeColors::Table readTable(FS::Drive* drive, const KString& path)
{
    ThemeColors::Table table;
    if (!drive || path.isEmpty())
        return table;
    if (drive->isDir(path)) {
        logOnce(path, 1, "is a folder");
        return table;
    }
    if (!drive->rawFileExists(path))
        return table;
    // The size is tested before the read so that a huge file is not pulled into memory; the text
    // is tested again below because the file can grow in between. A file of exactly 1048576 bytes
    // still passes.
    if (drive->fileSize(path) > KivoTheme::MaxFileBytes) {
        logOnce(path, 2, "is larger than 1 MiB");
        return table;
    }
    const KString text = drive->rawFile(path);
    if (text.isEmpty())
        return table;
    if (text.length() > int(KivoTheme::MaxFileBytes)) {
        logOnce(path, 2, "is larger than 1 MiB");
        return table;
    }
    const JsonValue root = JsonValue::parse(text);
    if (!root.isObject()) {
        logOnce(path, 3, "is not a JSON object");
        return table;
    }
    forgetFailures(path);
    const int count = root.memberCount();
    for (int i = 0; i < count; ++i) {
        KString value;
        root.valueAt(i).asString(value);
        if (value.isEmpty())
            continue;
        bool ok = false;
        const Color color = Color::parse(value, nullptr, &ok);
        if (!ok)
            continue;
        // The table outlives root, so the name must own its characters before it moves in.
        KString name = root.keyAt(i);
        name.ensureOwned();
        table.emplace(std::move(name), color); // the first of a name stays
    }
    return table;
}

} // namespace

KivoTheme* KivoTheme::instance()
{
    if (!g_instance)
        g_instance = new KivoTheme;
    return g_instance;
}

KivoTheme* KivoTheme::existing()
{
    return g_instance;
}

void KivoTheme::setCustomThemePath(const KString& path)
{
    g_customPath = path;
    g_customPath.ensureOwned();
    ThemeColors::setMix(1.0f);
}

KString KivoTheme::customThemePath()
{
    return g_customPath;
}

void KivoTheme::setDarkThemeFileHook(DarkThemeFileHook hook)
{
    g_darkThemeFile = hook;
}

float KivoTheme::darkModeMix()
{
    return ThemeColors::mix();
}

KivoTheme::KivoTheme()
{
    if (g_customPath.isEmpty())
        return;
    // drive and path are captured by value, since the watch calls back after the constructor has
    // returned. The watch is added before the first load, so a change made during that load still
    // leads to another.
    const KString path = KUrl::absolute(g_customPath);
    FS::Drive* drive = KivoIDEDrive::shared();
    // Every change of the file (an edit, a rename over it, its removal and
    // return) reloads it on the main loop.
    m_watch = Platform::FileWatcher::global().add(
        path.toStdString(), EventLoop::mainLoop(), [this, drive, path] { loadColors(drive, path, this); });
    loadColors(drive, path, this);
}

KivoTheme::~KivoTheme()
{
    stopFade();
    if (m_watch)
        Platform::FileWatcher::global().remove(m_watch);
    changed.clear();
    darkChanged.clear();
}

void KivoTheme::resetForTests()
{
    delete g_instance;
    g_instance = nullptr;
    g_customPath = KString();
    ThemeColors::setTheme({}, 0);
    Color::setDarkAppearance(false);
}

Color KivoTheme::color(const KString& name, Color light)
{
    return ThemeColors::color(name, light);
}

Color KivoTheme::background()
{
    return color(KString::fromLiteral("Background"), Color(0xFFFFFFu));
}

Color KivoTheme::headerBackground()
{
    return color(KString::fromLiteral("HeaderBackground"), Color(0xFAFAFAu));
}

Color KivoTheme::helpTextLinkBlue()
{
    return color(KString::fromLiteral("HelpTextLinkBlue"), Color(0x375ACFu));
}

// readTable gives an empty table on failure, so colours of an earlier file do not survive a failed
// load. Listeners are told once the new table is in place; with a null theme just the bindings
// hear of it.
void KivoTheme::loadColors(FS::Drive* drive, const KString& path, KivoTheme* theme)
{
    ThemeColors::setTable({});
    ThemeColors::setTable(readTable(drive, path));
    ThemeColors::notifyChanged();
    if (theme)
        theme->changed();
}

void KivoTheme::loadDarkTheme()
{
    FS::Path file = g_darkThemeFile ? g_darkThemeFile() : FS::Path();
    if (file.isNull()) {
        KDebug::error("Theme: no resource folder for darkTheme.json: the theme has no colours");
        loadColors(nullptr, KString(), this);
    } else {
        loadColors(file.drive(), file.path(), this);
    }
    darkChanged();
}

// Asking for the mode already set sends no signal. m_dark is stored first because startFade and
// step read it to find the direction. Without a custom file, changed fires before darkChanged in
// both directions.
void KivoTheme::setDark(bool dark, bool animated)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Color::setDarkAppearance(dark);
    // A custom theme stays fully applied; only the appearance follows.
    if (!g_customPath.isEmpty())
        return;
    if (animated) {
        startFade();
    } else {
        ThemeColors::setMix(dark ? 1.0f : 0.0f);
    }
    if (dark) {
        loadDarkTheme();
        return;
    }
    // The table stays: a fade to light blends from the colours shown.
    ThemeColors::notifyChanged();
    changed();
    darkChanged();
}

// A call during a running fade changes nothing here: step reads m_dark at each tick, so the fade
// turns round from the mix it has reached. Going back to light at mix 0.4 takes 0.4 * 150 = 60 ms,
// not 150.
void KivoTheme::startFade()
{
    if (m_animating)
        return;
    Canvas* canvas = Canvas::instance();
    if (!canvas) {
        // Nothing paints frames: the fade ends where it would.
        ThemeColors::setMix(m_dark ? 1.0f : 0.0f);
        return;
    }
    m_lastTickTime = 0;
    m_firstTick = true;
    m_animating = true;
    m_fadeCanvas = canvas;
    canvas->frameLoop().startAnimation(&KivoTheme::frame, this);
}

void KivoTheme::stopFade()
{
    if (!m_animating)
        return;
    m_animating = false;
    if (m_fadeCanvas)
        m_fadeCanvas->frameLoop().stopAnimation(&KivoTheme::frame, this);
    m_fadeCanvas = nullptr;
}

Ruda::VM::FrameResult KivoTheme::frame(Ruda::VM::FramePhase phase, double elapsed, double, bool* done, void* data)
{
    if (done)
        *done = true; // no final call after the fade stops itself
    if (phase == Ruda::VM::FramePhase::Tick)
        static_cast<KivoTheme*>(data)->step(elapsed);
    return Ruda::VM::FrameResult::KeepRunning;
}

void KivoTheme::step(double elapsedMs)
{
    if (!m_animating)
        return;
    // The first tick is dropped and the second has no earlier time to compare with, so the mix
    // starts to move at the third. With ticks at 0, 16 and 32 ms, the second stores 16 with delta
    // 0 and the third moves the mix by 16 / 150, about 0.107.
    if (m_firstTick) {
        m_firstTick = false;
        return;
    }
    const int32_t t = int32_t(std::lround(elapsedMs));
    const int32_t previous = m_lastTickTime;
    m_lastTickTime = t;
    const float delta = previous != 0 ? float(t - previous) / FadeMs : 0.0f;
    float mix = ThemeColors::mix();
    bool finished;
    if (m_dark) {
        mix = std::clamp(mix + delta, 0.0f, 1.0f);
        finished = mix == 1.0f;
    } else {
        mix = std::clamp(mix - delta, 0.0f, 1.0f);
        finished = mix == 0.0f;
    }
    ThemeColors::setMix(mix);
    // The fade ends before the listeners run, so they see isAnimating false on the last step, and
    // a new fade that one of them starts is not stopped here.
    if (finished)
        stopFade();
    ThemeColors::notifyChanged();
    changed();
}
