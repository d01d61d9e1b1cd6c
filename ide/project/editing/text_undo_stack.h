#pragma once

// The undo history of one or more text documents: a linear list of units,
// each holding one step per document, that merges runs of typing and the
// edits of a group into single steps, and turns itself into a compact byte
// record (and back) so that a file's history survives closing it.

#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"

#include <cstdint>
#include <vector>

class TextUndoStack : public TextDocumentNotifier {
public:
    struct Step {
        int32_t position = 0;
        KString inserted;
        KString removed;
        int32_t cursorBefore = 0;
        int32_t anchorBefore = 0;
        int32_t cursorAfter = 0;

        bool isEmpty() const { return inserted.isEmpty() && removed.isEmpty(); }
    };

    // The record's version, and the bounds a record is read within.
    static constexpr uint32_t RecordVersion = 8;
    static constexpr int32_t StepDataBound = 65536;
    static constexpr uint32_t MaxHistoryBytes = 64u << 20;

    // Mode 1: the stack registers itself with its documents; any other mode:
    // the owner forwards the notifications.
    explicit TextUndoStack(int32_t mode = 1);
    TextUndoStack(TextDocument* document, int32_t mode = 1);
    TextUndoStack(const std::vector<TextDocument*>& documents, int32_t mode = 1);
    ~TextUndoStack() override;
    TextUndoStack(const TextUndoStack&) = delete;
    TextUndoStack& operator=(const TextUndoStack&) = delete;

    void setDocuments(const std::vector<TextDocument*>& documents);
    TextDocument* document(int index) const;
    std::vector<TextDocument*> documents() const;
    int32_t mode() const { return m_mode; }

    int32_t beginGroup();
    void endGroup();
    int32_t groupDepth() const { return m_groupDepth; }

    // Bit i is set for each document entry i (below 32) whose text changed.
    uint32_t undo();
    uint32_t redo();
    bool canUndo() const { return m_position != 0; }
    bool canRedo() const;
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    void breakMerge() { m_typingRun = false; }
    void clear();
    void beginLoad() { ++m_recordingPaused; }
    void endLoad();

    // Replaces a document's whole text as one undoable step that covers only
    // the part that differs (a reload from disk).
    void replaceWholeText(TextDocument* document, const KString& text);

    JsonValue extendedValue(const KString& key) const;
    void setExtendedValue(const KString& key, const JsonValue& value);

    KString serialize();
    void restore(const KString& record);

    // The history as it stands, for the editor and for checks.
    int32_t position() const { return m_position; }
    int32_t stepCount() const;
    const std::vector<Step>& steps(int entry) const { return m_entries[size_t(entry)].steps; }
    int32_t cursorPosition() const { return m_cursorPosition; }
    int32_t selectionStart() const { return m_selectionStart; }
    int32_t selectionEnd() const { return m_selectionEnd; }

    // Notifications of the documents.
    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void cursorPositionChanged(TextDocument* document, int byEdit) override;
    void selectionChanged(TextDocument* document, int byEdit) override;

protected:
    virtual void resetExtended() { }
    virtual JsonValue writeExtended() { return JsonValue(); }
    virtual void readExtended(const JsonValue& value, bool historyLost)
    {
        (void)value;
        (void)historyLost;
    }

private:
    struct Entry {
        TextDocument* document = nullptr;
        bool owned = false;
        // The text before the notification being handled: a shared tree,
        // copied in O(1).
        TextDocument::Snapshot shadow;
        std::vector<Step> steps;
    };

    void releaseDocuments();
    void mergeIntoGroupStep(Entry& entry, Step& last, int32_t p, int32_t w, int32_t a, const KString& removedText,
        const KString& addedText, int32_t anchor);
    bool restoreHistory(const KString& record, KString& extension, bool& extensionRead);
    void applyExtension(const KString& extension, bool historyLost);

    int32_t m_mode = 1;
    std::vector<Entry> m_entries;
    JsonValue m_extendedValues;
    int32_t m_position = 0;
    int32_t m_recordingPaused = 0;
    int32_t m_groupDepth = 0;
    int32_t m_cursorPosition = 0;
    int32_t m_selectionStart = -1;
    int32_t m_selectionEnd = 0;
    bool m_typingRun = false;
    bool m_groupHasStep = false;
    bool m_modified = false;
};
