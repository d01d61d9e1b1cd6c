#pragma once

#include "runtime/items/item.h"
#include "runtime/paint/canvas_painter.h"

// An item that paints its rectangle in one colour (one operation).
class FilledTestItem : public Item {
public:
    void paint(const CanvasPainter& painter) override { painter.fillRect(fill, 0, 0, width(), height()); }
    bool hasContent() override { return true; }
    Color fill = Color::fromArgb(0xFF336699);
};
