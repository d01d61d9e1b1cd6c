#pragma once

#include "core/text/text_document_notifier.h"
#include "ide/source/kivo_dom.h"

#include <cstdint>
#include <memory>

class TextDocument;
class TextUndoStack;

// The outline of the file open in the code editor, as far as it keeps the
// file's source model: after the text changes it reparses the text at the
// end of the main-loop turn, when and only when the text differs from the
// model's source, and installs the new tree in the model. Edits made through
// the model change the text and its source together, so they are not
// reparsed.
class KivoCodeOutline : public TextDocumentNotifier, public KivoDom::Notifier {
public:
    KivoCodeOutline(TextUndoStack* undoStack, TextDocument* text);
    ~KivoCodeOutline() override;
    KivoCodeOutline(const KivoCodeOutline&) = delete;
    KivoCodeOutline& operator=(const KivoCodeOutline&) = delete;

    // The file's source model.
    KivoDom::Document& dom() { return m_document; }

    // Queues one refresh at the end of the main-loop turn (coalesced).
    void scheduleRefresh();
    // Runs a queued refresh now.
    void refreshIfPending();
    // Reparses when the text differs from the model's source, or when the
    // structure was marked changed and the model has no tree.
    void refresh();
    // Marks the structure changed and queues a refresh (another file opened).
    void reset();
    bool isRefreshPending() const { return m_refreshPending; }
    // A disabled outline keeps no source model: the model is emptied and
    // text changes are not parsed (plain-text files).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // How many times the text was parsed into a new tree.
    int reparseCount() const { return m_reparses; }

    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void structureChanged(KivoDom::Document* document) override;

private:
    TextUndoStack* m_undoStack;
    TextDocument* m_text;
    KivoDom::Document m_document;
    bool m_structureDirty = false;
    bool m_refreshPending = false;
    bool m_enabled = true;
    int m_reparses = 0;
    // The queued closure holds this weakly: it finds nothing once the outline
    // is gone.
    std::shared_ptr<KivoCodeOutline*> m_alive;
};
