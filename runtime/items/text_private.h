#pragma once

#include "core/string/kstring.h"
#include "core/text/text_document_notifier.h"
#include "runtime/items/text.h"

#include <cstdint>
#include <optional>

// The Text item's native state: its document, the guard between the "text"
// property and the document, the font override and the last unknown-font
// report. Every live record is on one process-wide list, so that a change
// of the project's fonts reaches every text.
class TextPrivate : public TextDocumentNotifier {
public:
    explicit TextPrivate(Text* owner);
    ~TextPrivate() override;
    TextPrivate(const TextPrivate&) = delete;
    TextPrivate& operator=(const TextPrivate&) = delete;

    Text* owner = nullptr;
    TextDocument* document = nullptr; // owned
    uint16_t syncGuard = 0;
    bool fontOverride = false;
    bool writingBack = false;
    std::optional<KString> lastFontError;

    void batchEnded(TextDocument*, unsigned changes) override;
    void formatChanged(TextDocument*, int, int) override;

    // Called at the end of every layout update.
    virtual void afterLayout() { }
    // Whether edits of the document are copied into "text".
    virtual bool writesBackText() { return true; }
    virtual TextLayoutFrame layoutFrame() { return {}; }
    // Text fields publish their caret rectangle; plain texts have none.
    virtual void updateCursorRect() { }
    void writeBackText();

    // Re-resolves the font of every live text.
    static void fontsChangedHandler();
    static TextPrivate* firstInstance() { return s_instances; }
    TextPrivate* nextInstance() const { return m_next; }

private:
    static TextPrivate* s_instances;
    TextPrivate* m_next = nullptr;
    TextPrivate* m_previous = nullptr;
};
