/*
 * Builds rectangle scenes through RootedItems, which makes the items, and paints a root into an
 * offscreen target by recording a frame and then executing it.
 */
#include "support/effect_scene.h"

#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"

#include "support/rooted_items.h"

KRectangle* makeRectangle(RootedItems& items, Item* container, float x, float y, float w, float h, Color color)
{
    auto* r = items.make<KRectangle>();
    if (container)
        r->setContainer(container);
    r->setX(x);
    r->setY(y);
    r->setWidth(w);
    r->setHeight(h);
    r->setColor(color);
    return r;
}

Item* makeBandedBackdrop(RootedItems& items, Item* top)
{
    Item* backdrop = items.make(top);
    backdrop->setWidth(60);
    backdrop->setHeight(40);
    const uint32_t colors[] = {0xCC2222u, 0x2244CCu, 0x22AA44u, 0xEEBB22u};
    // Bands start at y 0, 10, 20 and 30 and so fill the height of 40.
    for (int i = 0; i < 4; ++i)
        makeRectangle(items, backdrop, 0, float(i * 10), 60, 10, Color(colors[i]));
    makeRectangle(items, backdrop, 20, 0, 20, 40, Color(0xFFFFFFu));
    return backdrop;
}

PixelImage paintFrame(Canvas& canvas, Canvas::Root& root, int w, int h)
{
    // Constructing the target binds its framebuffer and sets the viewport, so it has to exist
    // before the frame is executed.
    GLPixelTarget target(w, h);
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, w, h}, true, nullptr);
    canvas.gl().executeFrame(nullptr, frame);
    return target.read();
}
