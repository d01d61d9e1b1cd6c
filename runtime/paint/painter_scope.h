#pragma once

#include "runtime/paint/canvas_painter.h"

class Item;
struct ItemPaintData;

// Points the canvas painter at an item and a paint state with no saved
// states, and puts the item, the state and the saved states back when it
// goes, dropping whatever nested painting left.
class PainterScope {
public:
    PainterScope(CanvasPainter& painter, Item* item, ItemPaintData* state)
        : m_painter(painter), m_item(painter.item), m_state(painter.state), m_saved(painter.takeSavedStates())
    {
        painter.item = item;
        painter.state = state;
    }
    ~PainterScope()
    {
        m_painter.item = m_item;
        m_painter.state = m_state;
        m_painter.restoreSavedStates(m_saved);
    }
    PainterScope(const PainterScope&) = delete;
    PainterScope& operator=(const PainterScope&) = delete;

private:
    CanvasPainter& m_painter;
    Item* m_item;
    ItemPaintData* m_state;
    CanvasPainter::StateStack* m_saved;
};
