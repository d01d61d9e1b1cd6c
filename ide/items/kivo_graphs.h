#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "runtime/items/item_nvg.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <vector>

class HandleBatch;
struct KivoFPSGraphPrivate;
struct KivoLineGraphPrivate;

// What the two scrolling graphs share: each entry takes a slot of 4 units,
// the history is trimmed to 18000 entries once it passes 18100, and only
// the slots the offset shows are painted.
struct KivoGraphHistory {
    static constexpr float SlotWidth = 4.0f;
    static constexpr size_t TrimAbove = 18100;
    static constexpr size_t TrimTo = 18000;

    // The entries to drop from a history of n: n - 18000 past the limit, else 0.
    static size_t excess(size_t n) { return n > TrimAbove ? n - TrimTo : 0; }
    // The visible entries [first, end) of n at offset in an item this wide;
    // a NaN offset or width counts as 0.
    static void visibleRange(float offset, float width, size_t n, size_t* first, size_t* end);
};

// "FPSGraph": one column per frame of stacked bars (bottom up) with line
// series over them. The environment's native code sets the series and
// adds frames; "color" stands in for every series coloured with the
// item-colour marker (Color::none()).
class KivoFPSGraph : public Item {
public:
    KivoFPSGraph();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;

    // The bar and line series: their number per frame and their colour words.
    void setBarSeries(int32_t count, const uint64_t* colors);
    void setLineSeries(int32_t count, const uint64_t* colors);
    // Appends a frame of one value per bar and per line series (fractions of
    // the height); arrays shorter than the series are refused (logged).
    bool addFrame(const float* bars, size_t barCount, const float* lines, size_t lineCount);
    void clear();

    int32_t count() { return m_count.read(this); }
    float graphWidth() { return m_graphWidth.read(this); }
    float graphOffset() { return m_graphOffset.read(this); }
    bool setGraphOffset(float offset) { return m_graphOffset.write(this, offset); }
    bool locked() { return m_locked.read(this); }
    bool setLocked(bool on) { return m_locked.write(this, on); }
    bool setColor(Color color) { return m_color.write(this, color); }
    // The bar and line values of a held frame (tests).
    std::vector<float> frame(size_t index) const;
    // How often the offset's change callback ran (tests).
    uint32_t offsetChanges() const { return m_offsetChanges; }

private:
    friend struct KivoGraphMembers;
    KivoFPSGraphPrivate* d();
    void graphOffsetChanged(void*, uint32_t);
    void repaint(void*, uint32_t) { update(); }
    void written(HandleBatch& batch, size_t n, size_t dropped);

    KHandle<Color, HandleConfig<0, &KivoFPSGraph::repaint>> m_color;
    KHandle<int32_t, HandleConfig<2>> m_count;
    KHandle<bool, HandleConfig<0, &KivoFPSGraph::repaint>> m_locked;
    KHandle<float, HandleConfig<2>> m_graphWidth;
    KHandle<float, HandleConfig<0, &KivoFPSGraph::graphOffsetChanged>> m_graphOffset;
    KivoFPSGraphPrivate* m_private = nullptr;
    uint32_t m_offsetChanges = 0;
};

// "LineGraph": one series of values (fractions of the height) as a filled
// smooth curve, or as steps in "blockMode".
class KivoLineGraph : public ItemNVG {
public:
    KivoLineGraph() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;
    void paintVector(NVGPainter& painter) override;

    void addValue(float value);
    void addValues(const std::vector<float>& values);
    void clear();

    int32_t count() { return m_count.read(this); }
    float graphWidth() { return m_graphWidth.read(this); }
    float graphOffset() { return m_graphOffset.read(this); }
    bool setGraphOffset(float offset) { return m_graphOffset.write(this, offset); }
    bool locked() { return m_locked.read(this); }
    bool setLocked(bool on) { return m_locked.write(this, on); }
    bool setBlockMode(bool on) { return m_blockMode.write(this, on); }

private:
    friend struct KivoGraphMembers;
    KivoLineGraphPrivate* d();
    void graphOffsetChanged(void*, uint32_t) { update(); }
    void repaint(void*, uint32_t) { update(); }

    KHandle<int32_t, HandleConfig<2>> m_count;
    KHandle<bool, HandleConfig<0, &KivoLineGraph::repaint>> m_locked;
    KHandle<bool, HandleConfig<0, &KivoLineGraph::repaint>> m_blockMode;
    KHandle<float, HandleConfig<2>> m_graphWidth;
    KHandle<float, HandleConfig<0, &KivoLineGraph::graphOffsetChanged>> m_graphOffset;
    KivoLineGraphPrivate* m_private = nullptr;
};
