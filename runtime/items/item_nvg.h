#pragma once

#include "runtime/items/item.h"

class CanvasPainter;
class NVGPainter;

// The base of vector-drawn items: its paint builds a vector painter over the
// frame's painter, hands it to paintVector and finishes it.
class ItemNVG : public Item {
public:
    // Vector drawings paint content of their own and may overlap each other,
    // so a translucent one is painted as one group.
    ItemNVG();
    void paint(const CanvasPainter& painter) override;
    // The vector paint operation; draws nothing here.
    virtual void paintVector(NVGPainter& painter);
};
