#pragma once

#include "runtime/items/item.h"

class CanvasPainter;
class NVGPainter;

// The base of vector-drawn items: its paint builds a vector painter over the
// frame's painter, hands it to paintVector and finishes it.
class ItemNVG : public Item {
public:
    void paint(const CanvasPainter& painter) override;
    // The vector paint operation; draws nothing here.
    virtual void paintVector(NVGPainter& painter);
};
