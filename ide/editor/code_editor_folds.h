#pragma once

#include "core/text/text_document_notifier.h"
#include "ide/editor/kivo_code_editor.h"

#include <memory>
#include <vector>

// Keeps one fold over every data literal that fits on one line, so that long
// inline data never clutters the code. Edits widen a pending range of the
// source; at the end of the main-loop turn the lines of that range are
// scanned again, once however many edits the turn made.
class KivoCodeEditor::AutoFold : public TextDocumentNotifier {
public:
    explicit AutoFold(KivoCodeEditor* panel);
    ~AutoFold() override;

    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void batchEnded(TextDocument* document, unsigned changes) override;

    void scheduleFlush();
    void flush();

    const std::vector<Fold*>& folds() const { return m_folds; }
    int pendingStart() const { return m_pendingStart; }
    int pendingLength() const { return m_pendingLength; }
    bool isFlushPosted() const { return m_flushPosted; }
    // How many rescans ran (for checks).
    int flushCount() const { return m_flushCount; }

private:
    void deleteFold(size_t index);

    KivoCodeEditor* m_panel;
    KString m_opening;
    KString m_closing;
    int m_pendingStart = -1;
    int m_pendingLength = 0;
    bool m_flushPosted = false;
    int m_flushCount = 0;
    int m_group = 0;
    std::vector<Fold*> m_folds;
    // Posted closures hold it weakly: a closure that outlives the object does nothing.
    std::shared_ptr<AutoFold*> m_alive;
};

// Tells the panel about the end of each edit block of the source.
class KivoCodeEditor::SourceWatcher : public TextDocumentNotifier {
public:
    explicit SourceWatcher(KivoCodeEditor* panel);
    ~SourceWatcher() override;
    void batchEnded(TextDocument* document, unsigned changes) override;

private:
    KivoCodeEditor* m_panel;
};
