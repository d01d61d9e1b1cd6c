#pragma once

#include "core/json/json_value.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/editing/text_undo_stack.h"

#include <cstdint>
#include <utility>
#include <vector>

// The code editor's undo history, extended by the file's view state (mode,
// scroll position, split, folded blocks, the designer's zoom, pan and link
// display) so that a file reopens the way it was left. The view state is one
// record per file, stored with the history; every setter marks the history
// as needing a save only when the value changes.
class KivoCodeEditor::UndoStack : public TextUndoStack {
public:
    using FoldBlock = std::pair<int32_t, int32_t>;

    struct ViewState {
        float sx = 0;
        float sy = 0;
        int32_t editMode = 1;
        bool editModeKnown = false;
        bool splitMode = false;
        float splitPerc = 0.75f;
        std::vector<FoldBlock> foldBlocks;
        int32_t visualScale = 100;
        bool visualShowLinks = true;
        bool hasVisualOffset = false;
        float visualOffsetX = 0;
        float visualOffsetY = 0;
    };

    explicit UndoStack(const std::vector<TextDocument*>& documents);

    virtual void resetViewState();
    virtual JsonValue saveViewState();
    virtual void restoreViewState(const JsonValue& value, bool partial);

    const ViewState& viewState() const { return m_view; }
    int32_t editMode() const { return m_view.editMode; }
    // Replaces the low 8 bits of the mode; the mode counts as chosen even
    // when it does not change.
    void setEditMode(int32_t mode);
    bool isEditModeKnown() const { return m_view.editModeKnown; }
    bool splitMode() const { return m_view.splitMode; }
    void setSplitMode(bool split);
    float splitPercent() const { return m_view.splitPerc; }
    void setSplitPercent(float percent);
    std::pair<float, float> scrollOffset() const { return {m_view.sx, m_view.sy}; }
    void setScrollOffset(float x, float y);
    int32_t visualScale() const { return m_view.visualScale; }
    void setVisualScale(int32_t percent);
    bool hasVisualOffset() const { return m_view.hasVisualOffset; }
    std::pair<float, float> visualOffset() const { return {m_view.visualOffsetX, m_view.visualOffsetY}; }
    void setVisualOffset(float x, float y);
    bool visualShowLinks() const { return m_view.visualShowLinks; }
    void setVisualShowLinks(bool show);
    const std::vector<FoldBlock>& foldBlocks() const { return m_view.foldBlocks; }
    void setFoldBlocks(const std::vector<FoldBlock>& blocks);

protected:
    void resetExtended() override { resetViewState(); }
    JsonValue writeExtended() override { return saveViewState(); }
    void readExtended(const JsonValue& value, bool historyLost) override { restoreViewState(value, historyLost); }

private:
    void markViewStateChanged() { setModified(true); }

    ViewState m_view;
};
