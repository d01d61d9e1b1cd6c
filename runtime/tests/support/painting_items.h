#pragma once

#include "runtime/canvas/canvas_painter.h"
#include "runtime/items/item.h"

// An item that paints its rectangle in one colour (one operation).
class FilledTestItem : public Item {
public:
    void paint(const CanvasPainter& painter) override { painter.fillRect(fill, 0, 0, width(), height()); }
    bool hasContent() override { return true; }
    Color fill = Color::fromArgb(0xFF336699);
};

// A popup (object kind 7) for the top-level collection; "enabled" is read
// as its script member would be.
class PopupTestItem : public FilledTestItem {
public:
    PopupTestItem() { flags = (flags & ~Item::KindMask) | Item::PopupKind; }
};
