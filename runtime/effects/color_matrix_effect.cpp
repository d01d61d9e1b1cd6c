/*
 * Draws an item's layer as one quad through a colour matrix that the concrete effect supplies.
 * paintLayer2 asks for the matrix and hands it to addMatrixOp, which records the draw with the
 * quad from layerQuad. The two property builders describe the shared cells to the meta objects of
 * the concrete effects, and a later write to a cell asks the item to repaint.
 */
#include "runtime/effects/color_matrix_effect.h"

#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/color_matrix.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"

namespace {

template <class Cell>
MetaObject::PropertyData cellAt(const Cell& cell, const void* start, uint64_t type, uint32_t hints = 0)
{
    // The byte distance from start to the cell is what the record keeps, so both must belong to
    // the same object; a start taken from a base subobject could shift the offset.
    const auto offset = uint64_t(reinterpret_cast<const char*>(&cell) - reinterpret_cast<const char*>(start));
    return NativeMembers::cell(offset, Cell::dispatcherId(), type,
        MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple | hints);
}

} // namespace

float ColorMatrixEffect::unitAmount(float amount)
{
    if (!(amount > 0))
        return 0;
    return amount < 1 ? amount : 1;
}

void ColorMatrixEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size, const LayerTexture& texture)
{
    addMatrixOp(painter, size, texture, colorMatrix(painter));
}

GLBufferRef ColorMatrixEffect::layerQuad(
    const CanvasPainter& painter, const _Vector2<float>& size, const LayerTexture& texture)
{
    const _Vector2<float> c0 = texture.corner(0), c1 = texture.corner(1), c2 = texture.corner(2),
                          c3 = texture.corner(3);
    // Corners 0 to 3 belong to (0, 0), (width, 0), (0, height) and (width, height), in that order;
    // swapping two of them would twist the picture.
    const CanvasPainter::TexturedVertex quad[4] = {
        {0, 0, c0.x, c0.y}, {size.x, 0, c1.x, c1.y}, {0, size.y, c2.x, c2.y}, {size.x, size.y, c3.x, c3.y}};
    return painter.canvas->appendVertices(quad, 4);
}

void ColorMatrixEffect::addMatrixOp(
    const CanvasPainter& painter, const _Vector2<float>& size, const LayerTexture& texture, const Matrix4& matrix)
{
    if (!texture.layer || !painter.canvas)
        return;
    // The record comes from the frame's allocator and is not freed here.
    auto* draw = painter.frameAllocator()->make<ColorMatrixDraw>();
    draw->matrix = matrix;
    draw->layer = texture.layer;
    draw->vertices = layerQuad(painter, size, texture);
    DrawOps::colorMatrix(painter, draw);
}

MetaObject::PropertyData ColorMatrixEffect::enabledProperty(const ColorMatrixEffect* probe, const void* start)
{
    return cellAt(probe->m_enabled, start, ItemLanguage::BoolType);
}

MetaObject::PropertyData ColorMatrixEffect::amountProperty(const ColorMatrixEffect* probe, const void* start)
{
    // The property panel steps "amount" by 0.1.
    return cellAt(probe->m_amount, start, ItemLanguage::FloatType, MetaObject::PropertyData::HintStepTenth);
}

void ColorMatrixEffect::repaintItem(void*, uint32_t writeFlags)
{
    // A cell's initial write is no change, so it asks for no repaint.
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}
