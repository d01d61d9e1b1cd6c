#pragma once

#include "runtime/canvas/canvas.h"

#include "support/gl_pixel_target.h"

class Color;
class Item;
class KRectangle;
class RootedItems;

// Scenes of the effect pixel tests, made of plain rectangles.

// A rectangle of one colour at (x, y), w by h, placed in container when one
// is given.
KRectangle* makeRectangle(RootedItems& items, Item* container, float x, float y, float w, float h, Color color);

// The backdrop the material tests blur: a 60 by 40 item in top with four
// colour bands under a white bar.
Item* makeBandedBackdrop(RootedItems& items, Item* top);

// One frame of the root from its top left, w by h, recorded and executed by
// the canvas into a framebuffer of that size, and read back.
PixelImage paintFrame(Canvas& canvas, Canvas::Root& root, int w, int h);
