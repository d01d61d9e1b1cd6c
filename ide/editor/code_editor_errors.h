#pragma once

#include "compiler/common/error.h"
#include "core/string/kstring.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Helium::Debug {
class Data;
}
namespace Kivo::I {
class ConnectionList;
}
class Item;
class Object;
class KivoCodeEditor;

// The error bars of the code editor panel: after each build, the build's
// errors and warnings of the panel's file, one bar per display line (the
// first error of the line in build order), and the same errors in order for
// the next-error and previous-error jumps.
class KivoCodeEditorErrors {
public:
    // The Internal menu's switch "Hide inline errors".
    static constexpr uint64_t HideInlineErrorsFlag = 1ull << 7;

    // What one bar shows; item is the code view's "errorBar" item (null
    // without the panel's items).
    struct Bar {
        bool warning = false;
        int line = 0;
        int column = 0;
        bool hasFix = false;
        int lineWidth = 0;
        KString text;
        GC::Root<Item> item;
    };

    explicit KivoCodeEditorErrors(KivoCodeEditor* editor);
    ~KivoCodeEditorErrors();
    KivoCodeEditorErrors(const KivoCodeEditorErrors&) = delete;
    KivoCodeEditorErrors& operator=(const KivoCodeEditorErrors&) = delete;

    // A finished build: its debug data (null when it made none), its error
    // list, and the path of the panel's file as the compiler names it.
    // Replaces the bars and the file errors.
    void buildChanged(std::shared_ptr<Helium::Debug::Data> data, const std::vector<Helium::Error>& errors,
        const KString& filePath, uint64_t debugFlags);
    // Ends every bar item (its "deinit") and empties the bars.
    void clearErrorBars();
    // Empties the file errors (the next build brings new ones).
    void clearFileErrors() { m_fileErrors.clear(); }

    const std::shared_ptr<Helium::Debug::Data>& debugData() const { return m_debugData; }
    const std::vector<Helium::Error>& fileErrors() const { return m_fileErrors; }
    const std::vector<Bar>& bars() const { return m_bars; }

    // F8 and Shift-F8: the cursor goes to the next (previous) file error by
    // source line, wrapping around. Nothing without file errors.
    void jumpToNextError();
    void jumpToPreviousError();
    // Puts the cursor at the error's line and column; false for a null error.
    bool showError(const Helium::Error& error);

    // A bar's "fix": the file error at that index goes to the errors panel.
    void setFixHandler(std::function<void(const Helium::Error&)> handler) { m_fixHandler = std::move(handler); }

private:
    // Pixels between the end of a line and its bar.
    static constexpr float BarGap = 24;
    class FixReceiver;
    void makeBarItem(Bar& bar, size_t errorIndex);
    void placeBarItem(const Bar& bar);

    KivoCodeEditor* m_editor;
    std::shared_ptr<Helium::Debug::Data> m_debugData;
    std::vector<Helium::Error> m_fileErrors;
    std::vector<Bar> m_bars;
    std::vector<std::unique_ptr<FixReceiver>> m_receivers;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    std::function<void(const Helium::Error&)> m_fixHandler;
};
