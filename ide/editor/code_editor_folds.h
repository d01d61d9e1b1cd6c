#pragma once

#include "core/text/text_document_notifier.h"
#include "ide/editor/kivo_code_editor.h"

#include <memory>
#include <vector>

// Keeps one fold over every data literal that fits on one line, so that long
// inline data never clutters the code. Edits widen a pending range of the
// source; at the end of the main-loop turn the lines of that range are
// scanned again, once however many edits the turn made.
// Shows every NUL of the source with a visible mark: an insertion of U+2400
// before it in the display, made after each edit block for the changed text
// and dropped when its NUL is gone. The source keeps the NUL itself.
class KivoCodeEditor::NulMarks : public TextDocumentNotifier {
public:
    explicit NulMarks(KivoCodeEditor* panel);
    ~NulMarks() override;

    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void batchEnded(TextDocument* document, unsigned changes) override;
    size_t count() const { return m_marks.size(); }

private:
    KivoCodeEditor* m_panel;
    int m_group = 0;
    int m_from = -1;
    int m_to = -1;
    std::vector<TextDocumentTransform::Insertion*> m_marks;
};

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
