#pragma once

// The desktop preview: a program of the component language in a window of
// its own, without the environment. Play mode ("-run <main file>") makes one;
// the window shows the program's top item, and closing it ends the
// application.

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"

#include <cstdio>
#include <memory>

class Context;
class KivoAboutDialog;
class KivoModule;

class KivoDesktopPreview : public VazWindow {
public:
    enum Mode {
        // The string is a path, resolved against the working folder and
        // cleaned.
        // A main file, or a pack file when it ends in ".kfs".
        FromPath = 0,
        // The string is the content of a pack file.
        FromPackData = 1,
    };

    // The compiled program of a source, loaded and not yet started.
    struct Program {
        KivoModule* module = nullptr;
        FS::Path fontsFolder;
        // A pack's program is named by the running bundle (an exported
        // application's own name and version).
        KString appName = KString::fromLiteral("Test Application");
        KString appVersion = KString::fromLiteral("1");
        // The running bundle names the program: its name also titles the
        // application menu.
        bool namedByBundle = false;
    };

    // Compiles and loads the program of a source without opening anything:
    // null when a step fails, after its line (compile errors to out, the
    // others to err).
    static std::unique_ptr<KivoDesktopPreview> create(
        const KString& source, Mode mode, std::FILE* out = stdout, std::FILE* err = stderr);
    ~KivoDesktopPreview() override;

    // 0 when the window shows the running program; 1 when it could not
    // (no display, a program that does not start).
    int startStatus() const { return m_status; }

    const KString& appName() const { return m_appName; }
    const KString& appVersion() const { return m_appVersion; }

    // The settings key of the window's geometry (the window's whole size,
    // the menu strip's 24 points above the content included). The sizes below
    // are the content's.
    static constexpr const char* geometryKey = "desktopPreview/geometry";
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 375;
    static constexpr int minimumHeight = 667;
    // A program that runs this long without yielding is stopped.
    static constexpr unsigned long long haltAfterMs = 2500;

    // The About entry's handler: the "built with" box, made on first use,
    // with the application's name and version, centred over the window.
    void showAbout();
    KivoAboutDialog* aboutDialog() const { return m_aboutDialog; }

    void closed() override;

private:
    KivoDesktopPreview(Program program, std::FILE* err);
    static bool load(const KString& source, Mode mode, Program& program, std::FILE* out, std::FILE* err);
    bool start(std::FILE* err);
    void applyAppearance();
    // The halting rule: a script that has run haltAfterMs without yielding is
    // stopped with its backtrace and one line, and the program is unloaded
    // once the interpreter is out of it; the window stays and answers close.
    void halt(Context* running, unsigned long long ms);
    void unload();

    KString m_appName;
    KString m_appVersion;
    bool m_namedByBundle = false;
    KivoAboutDialog* m_aboutDialog = nullptr;
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    int m_status = 1;
    std::FILE* m_err;
    bool m_halted = false;
    DelegateReceiver::Handle m_longRun;
};
