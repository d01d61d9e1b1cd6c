/*
 * Holds one file's view state beside its undo history and turns it into a JSON dictionary and
 * back. The base class reaches saving, restoring and resetting through the protected overrides,
 * which forward to the methods here. Each setter compares with the stored value first, so that
 * setting an equal value leaves the history unmarked, while restoring and resetting mark nothing.
 */
#include "ide/editor/code_editor_undo_stack.h"

KivoCodeEditor::UndoStack::UndoStack(const std::vector<TextDocument*>& documents) : TextUndoStack(documents)
{
}

void KivoCodeEditor::UndoStack::resetViewState()
{
    m_view = ViewState();
}

JsonValue KivoCodeEditor::UndoStack::saveViewState()
{
    JsonValue object(JsonValue::Dictionary);
    object.insert(KString("editMode"), JsonValue(int(m_view.editMode)));
    object.insert(KString("sx"), JsonValue(double(m_view.sx)));
    object.insert(KString("sy"), JsonValue(double(m_view.sy)));
    object.insert(KString("splitMode"), JsonValue(m_view.splitMode));
    object.insert(KString("splitPerc"), JsonValue(double(m_view.splitPerc)));
    object.insert(KString("visualScale"), JsonValue(int(m_view.visualScale)));
    // The pan is written only once one has been set; a missing key leaves the offset as it is on
    // restore.
    if (m_view.hasVisualOffset) {
        object.insert(KString("visualOffsetX"), JsonValue(double(m_view.visualOffsetX)));
        object.insert(KString("visualOffsetY"), JsonValue(double(m_view.visualOffsetY)));
    }
    object.insert(KString("visualShowLinks"), JsonValue(m_view.visualShowLinks));
    // The pairs are stored flat, two numbers for a block: (3, 7) and (12, 20) become [3, 7, 12,
    // 20].
    if (!m_view.foldBlocks.empty()) {
        JsonValue blocks(JsonValue::Array);
        for (const FoldBlock& block : m_view.foldBlocks) {
            blocks.append(JsonValue(int(block.first)));
            blocks.append(JsonValue(int(block.second)));
        }
        object.insert(KString("foldBlocks"), blocks);
    }
    return object;
}

// A partial restore, asked for when the history was lost, takes no scroll position, folds or pan
// from the record, but still takes the mode, the split, the scale and the link display.
void KivoCodeEditor::UndoStack::restoreViewState(const JsonValue& value, bool partial)
{
    if (!partial) {
        m_view.sx = float(value["sx"].toNumber());
        m_view.sy = float(value["sy"].toNumber());
    }
    const JsonValue mode = value["editMode"];
    m_view.editModeKnown = mode.isNumber();
    m_view.editMode = mode.isNumber() ? mode.toInt() : 1;
    m_view.splitMode = value["splitMode"].toBool();
    const JsonValue percent = value["splitPerc"];
    m_view.splitPerc = percent.isUndefined() ? 0.75f : float(percent.toNumber());
    // Cleared even on a partial restore, so old folds do not stay on.
    m_view.foldBlocks.clear();
    const JsonValue blocks = value["foldBlocks"];
    if (!partial && blocks.isArray()) {
        const int count = blocks.length();
        for (int i = 0; i < count; i += 2)
            m_view.foldBlocks.emplace_back(blocks[i].toInt(), blocks[i + 1].toInt());
    }
    // A missing scale or link display keeps the present value, whereas a missing mode or split
    // percentage falls back to its default.
    const JsonValue scale = value["visualScale"];
    if (!scale.isUndefined())
        m_view.visualScale = scale.toInt();
    const JsonValue links = value["visualShowLinks"];
    if (!links.isUndefined())
        m_view.visualShowLinks = links.toBool();
    const JsonValue offsetX = value["visualOffsetX"];
    const JsonValue offsetY = value["visualOffsetY"];
    if (!partial && (!offsetX.isUndefined() || !offsetY.isUndefined())) {
        m_view.hasVisualOffset = true;
        m_view.visualOffsetX = float(offsetX.toNumber());
        m_view.visualOffsetY = float(offsetY.toNumber());
    }
}

void KivoCodeEditor::UndoStack::setEditMode(int32_t mode)
{
    // With 0x101 stored, a mode of 2 gives 0x102; higher bits in the argument are dropped.
    const int32_t value = (m_view.editMode & ~0xFF) | (mode & 0xFF);
    // Set before the comparison, as choosing the mode already shown returns early and must still
    // count.
    m_view.editModeKnown = true;
    if (value == m_view.editMode)
        return;
    m_view.editMode = value;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setSplitMode(bool split)
{
    if (split == m_view.splitMode)
        return;
    m_view.splitMode = split;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setSplitPercent(float percent)
{
    if (percent == m_view.splitPerc)
        return;
    m_view.splitPerc = percent;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setScrollOffset(float x, float y)
{
    if (x == m_view.sx && y == m_view.sy)
        return;
    m_view.sx = x;
    m_view.sy = y;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setVisualScale(int32_t percent)
{
    if (percent == m_view.visualScale)
        return;
    m_view.visualScale = percent;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setVisualOffset(float x, float y)
{
    // Without the flag in the test, a first pan to (0, 0) would equal the default fields and be
    // lost.
    if (m_view.hasVisualOffset && x == m_view.visualOffsetX && y == m_view.visualOffsetY)
        return;
    m_view.hasVisualOffset = true;
    m_view.visualOffsetX = x;
    m_view.visualOffsetY = y;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setVisualShowLinks(bool show)
{
    if (show == m_view.visualShowLinks)
        return;
    m_view.visualShowLinks = show;
    markViewStateChanged();
}

void KivoCodeEditor::UndoStack::setFoldBlocks(const std::vector<FoldBlock>& blocks)
{
    // Compares pair by pair and in order, so the same blocks in another order count as a change.
    if (blocks == m_view.foldBlocks)
        return;
    m_view.foldBlocks = blocks;
    markViewStateChanged();
}
