#pragma once

#include "core/color/color.h"
#include "core/log/kc_packet.h"
#include "core/string/kstring.h"
#include "ide/editor/live_object_pick.h"
#include "ide/source/kivo_dom.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Helium::Debug {
class Data;
struct TextRecord;
struct ValueRecord;
} // namespace Helium::Debug
namespace Kivo::I {
class ConnectionList;
}
class KivoCodeEditor;

// The handles beside the literal under the code editor's cursor, and the
// live edits made through them: a number scrubbed by dragging, a boolean
// toggled, a colour or string chosen in a picker. Each edit rewrites the
// literal in the source as one undo step; a literal the last build recorded
// also goes to the running program as packet 24 while the text is still the
// one that build read.
class KivoCodeEditorLiveValues {
public:
    // The Internal menu's switch "Hide code editor handles".
    static constexpr uint64_t HideHandlesFlag = 1ull << 8;

    // A literal read from the source model's tree.
    struct LiteralArtifact {
        enum Kind : int32_t {
            Boolean = 0,
            Number = 1,
            Colour = 2,
            String = 3
        };
        int32_t kind = Boolean;
        int32_t start = 0;
        int32_t length = 0;
        bool boolean = false;
        double number = 0;
        KString text;
    };

    // The code view's handle: "artifactHandleMode" and its values.
    struct Handle {
        enum Mode : int32_t {
            None = 0,
            NumberHandle = 1,
            LiveObject = 2,
            DataModel = 3, // also a text record of the build
            ColourHandle = 4,
            BooleanHandle = 5,
            StringHandle = 6
        };
        int32_t mode = None;
        float line = 0;
        float column = 0;
        Color color;
        KString text;
        bool boolean = false;
    };

    // The colour and string pickers that open over a literal. A picker
    // calls its close handler when it closes for any reason, also when it
    // goes away.
    class Pickers {
    public:
        struct Anchor {
            float x = 0;
            float y = 0;
            float width = 0;
            float height = 0;
        };
        virtual ~Pickers() = default;
        virtual void openColor(const void* client, const KString& text, const Anchor& anchor,
            std::function<void(const Color&, const KString&)> changed, std::function<void()> closed) = 0;
        virtual void openString(const void* client, const KString& value, const Anchor& anchor,
            std::function<void(const KString&)> changed, std::function<void()> closed) = 0;
        virtual bool isColorOpenFor(const void* client) const = 0;
        virtual bool isStringOpenFor(const void* client) const = 0;
        virtual void closeColor() = 0;
        virtual void closeString() = 0;
    };

    // The running program's instances of the last build's objects (the
    // live inspector's side of the preview).
    class LiveObjects {
    public:
        virtual ~LiveObjects() = default;
        // The running instance of the last build's object of index in the
        // debug compound; a key whose tag is 0 when the preview runs none.
        virtual LiveObjectKey liveInstance(int32_t compound, int32_t index) = 0;
    };

    explicit KivoCodeEditorLiveValues(KivoCodeEditor* editor);
    ~KivoCodeEditorLiveValues();
    KivoCodeEditorLiveValues(const KivoCodeEditorLiveValues&) = delete;
    KivoCodeEditorLiveValues& operator=(const KivoCodeEditorLiveValues&) = delete;

    // Where packets to the running program go (the deploy panel's link);
    // without one they are dropped.
    void setPacketSink(std::function<void(const KCPacket&)> sink) { m_sink = std::move(sink); }
    void setPickers(Pickers* pickers) { m_pickers = pickers; }
    void setLiveObjects(LiveObjects* objects) { m_liveObjects = objects; }
    // The last build's debug data and the file's path in it; a new build
    // ends a live edit unless a picker is open for a literal of the text.
    void setBuild(std::shared_ptr<Helium::Debug::Data> data, const KString& filePath);
    // Whether the text has focus, for a panel without its text item.
    void setFocused(bool focused) { m_focused = focused; }

    // The lookups under the source cursor. Each brings the source model in
    // step first; a model that still differs from the text gives none.
    Helium::Debug::ValueRecord* debugArtifactAtCursor();
    // The source model answers for the text as it is now (see the .cpp).
    bool outlineInStep();
    std::unique_ptr<LiteralArtifact> literalArtifactAtCursor();
    // The last build's first text record of the file whose span holds the
    // cursor, while the text is the one that build read and nothing is
    // selected.
    const Helium::Debug::TextRecord* debugTextRecordAtCursor();
    KivoDom::Object dataModelObjectAtCursor();
    // The running instance of the visual object (an item or a shader
    // source) whose type name lies under the cursor: the last build's
    // debug object there, while the text is the one that build read and
    // nothing is selected. A tag of 0 when there is none.
    LiveObjectKey liveObjectAtCursor();
    // The object a press on its handle highlights in the preview until the
    // release (tag 0: none).
    const LiveObjectKey& pressedLiveObject() const { return m_liveObject; }

    // Publishes the handle for the cursor (frozen while an edit is latched).
    void refreshArtifactHandles();
    // Queues one refresh at the end of the main-loop turn.
    void markDirty();
    const Handle& handle() const { return m_handle; }

    // The code view's signals: a press on a handle, its release, the drag
    // distance of "liveEditValue", and "artifactActivated" (0 a click, else
    // a signed step).
    void latchLiveEdit();
    void releaseLiveEdit();
    void liveEditValueChanged(double value);
    void artifactActivated(double value);
    bool isLatched() const { return m_literalIndex >= 0 || m_literal != nullptr; }

private:
    union Value {
        int64_t i;
        uint64_t u;
        double d;
        bool b;
    };
    // The code view's signals.
    void liveEditValueSignal();
    void artifactActivatedSignal(float value);
    void focusChanged();
    bool sourceCopyUnchanged() const;
    uint16_t fileId() const;
    Helium::Debug::ValueRecord* latchedLiteral() const;
    void applyArtifactValue(Helium::Debug::ValueRecord* debug, LiteralArtifact* literal, Value start, double delta);
    void replaceLiteral(Helium::Debug::ValueRecord* debug, LiteralArtifact* literal, const KString& text);
    void restoreCursor(int start, int offset, int length);
    void openGroup();
    void closeGroup();
    void closePickers();
    Pickers::Anchor anchorFor(int sourcePosition) const;
    void writeHandle();
    bool hasFocus() const;
    bool shiftHeld() const;

    KivoCodeEditor* m_editor;
    std::function<void(const KCPacket&)> m_sink;
    Pickers* m_pickers = nullptr;
    LiveObjects* m_liveObjects = nullptr;
    LiveObjectKey m_liveObject;
    std::shared_ptr<Helium::Debug::Data> m_data;
    KString m_filePath;
    bool m_focused = true;
    // The live edit: the debug literal's index or the tree literal.
    int32_t m_literalIndex = -1;
    std::unique_ptr<LiteralArtifact> m_literal;
    double m_lastStep = 0;
    double m_accumulated = 0;
    Value m_start{};
    bool m_groupOpen = false;
    int m_editDepth = 0;
    bool m_refreshPending = false;
    Handle m_handle;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    std::shared_ptr<KivoCodeEditorLiveValues*> m_alive;
};
