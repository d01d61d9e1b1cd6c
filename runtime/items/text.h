#pragma once

#include "core/color/color.h"
#include "core/text/platform/text_font.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class EnumType;
class TextDocument;
class TextPrivate;

// Where a text sits inside its item: a field's scroll offset, whether it is
// being edited (no truncation, no line limit) and the insets on each side.
struct TextLayoutFrame {
    float offsetX = 0, offsetY = 0;
    bool editing = false;
    float left = 0, right = 0, top = 0, bottom = 0;
};

// "Text": a string in one font, colour and size, laid out in lines by its
// TextDocument. The item turns its properties into the document's layout
// settings, resolves the font name, publishes the laid-out size as its
// implicit size and paints the document.
class Text : public Item {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    enum WrapMode {
        None = 0,
        Word = 1,
        SingleLine = 2
    };
    enum TruncateMode {
        NoTruncation = 0,
        Ellipsis = 1
    };
    enum Alignment {
        Left = 0,
        Center = 1,
        Right = 2,
        Justify = 3
    };
    class FontInfo;

    Text();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* wrapModeEnum();
    static EnumType* truncateModeEnum();
    static EnumType* alignmentEnum();

    KString text() { return m_text.read(this); }
    KString font() { return m_font.read(this); }
    Color color() { return m_color.read(this); }
    float size() { return m_size.read(this); }
    int32_t wrapMode() { return m_wrapMode.read(this); }
    int32_t truncateMode() { return m_truncateMode.read(this); }
    int32_t alignment() { return m_alignment.read(this); }
    float maximumWidth() { return m_maximumWidth.read(this); }
    int32_t maximumLineCount() { return m_maximumLineCount.read(this); }
    float lineSpacing() { return m_lineSpacing.read(this); }
    float lineHeight() { return m_lineHeight.read(this); }
    bool preciselyBoundContent() { return m_preciselyBoundContent.read(this); }
    float baseline() { return m_baseline.read(this); }
    float layoutWidth() { return m_layoutWidth.read(this); }
    float layoutHeight() { return m_layoutHeight.read(this); }

    // Plain assignments of the properties.
    void setText(const KString& text) { m_text.write(this, text); }
    bool setFont(const KString& name) { return m_font.write(this, name); }
    bool setColor(Color c) { return m_color.write(this, c); }
    bool setSize(float v) { return m_size.write(this, v); }
    bool setWrapMode(int32_t v) { return m_wrapMode.write(this, v); }
    bool setTruncateMode(int32_t v) { return m_truncateMode.write(this, v); }
    bool setAlignment(int32_t v) { return m_alignment.write(this, v); }
    bool setMaximumWidth(float v) { return m_maximumWidth.write(this, v); }
    bool setMaximumLineCount(int32_t v) { return m_maximumLineCount.write(this, v); }
    bool setLineSpacing(float v) { return m_lineSpacing.write(this, v); }
    bool setLineHeight(float v) { return m_lineHeight.write(this, v); }
    bool setPreciselyBoundContent(bool v) { return m_preciselyBoundContent.write(this, v); }

    // The private part, made on first use, which lays the text out: a text
    // nothing measures, paints or asks about costs no layout.
    TextPrivate* dptr();
    TextDocument* document();
    // Carries the properties into the document and publishes the results.
    void updateLayout();
    // The font the "font" and "size" properties name; reports an unknown name.
    TextFont resolveFont();
    void refreshFont();
    // Gives the document this font for good: "font", "size" and font
    // changes no longer reach it.
    void setFontOverride(const TextFont& font);
    // The text position under a point of the item.
    int positionAt(float x, float y);
    // How many times the document laid itself out for this item (tests and
    // benchmarks watch that unchanged settings do not lay out again).
    uint32_t layoutCount() const { return m_layoutCount; }

    void initialize() override;
    void paint(const CanvasPainter& painter) override;
    void paintGraph(const CanvasGraphPainter& painter) override;
    bool hasContent() override;
    void sizeChanged(int axis) override;
    float implicitSize(int axis) override;
    void destroyCallback() override;

protected:
    // Makes the private part; a derived item stores its own first.
    virtual void initDPtr();
    TextPrivate* m_dptr = nullptr;

private:
    friend struct TextMembers;
    friend class TextPrivate;
    void textChanged(void*, uint32_t flags);
    void fontChanged(void*, uint32_t flags);
    void layoutPropertyChanged(void*, uint32_t flags);
    void preciselyBoundContentChanged(void*, uint32_t flags);
    void colorChanged(void*, uint32_t flags);
    void defaultFont(void*, KString* out, uint32_t);
    void defaultColor(void*, Color* out, uint32_t);
    void defaultSize(void*, float* out, uint32_t);
    void defaultLineHeight(void*, float* out, uint32_t);
    void defaultWrapMode(void*, int32_t* out, uint32_t) { *out = Word; }
    void defaultMaximumWidth(void*, float* out, uint32_t);
    void defaultMaximumLineCount(void*, int32_t* out, uint32_t) { *out = 2147483647; }
    void defaultLineSpacing(void*, float* out, uint32_t) { *out = 1; }
    void defaultTrue(void*, bool* out, uint32_t) { *out = true; }
    // The layout results read before the first layout lay the text out.
    void baselineRead(void*, float* out, uint32_t);
    void layoutWidthRead(void*, float* out, uint32_t);
    void layoutHeightRead(void*, float* out, uint32_t);
    // The font that a lookup of "font" at size 0 gives (the defaults' source).
    TextFont lookupDefaultFont();
    void reportUnknownFont(const KString& name);
    void publishImplicitSize();
    // A text not laid out yet whose assigned font name is unknown is laid out
    // at once, so that the name is reported where it is given.
    bool reportsUnknownAssignedFont();

    KHandle<KString, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::textChanged>> m_text;
    KHandle<KString,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintFontFamily,
            &Text::fontChanged, &Text::defaultFont>>
        m_font;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::colorChanged, &Text::defaultColor>>
        m_color;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero,
            &Text::fontChanged, &Text::defaultSize>>
        m_size;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::layoutPropertyChanged,
            &Text::defaultWrapMode>>
        m_wrapMode;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::layoutPropertyChanged>>
        m_truncateMode;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::layoutPropertyChanged>>
        m_alignment;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &Text::layoutPropertyChanged, &Text::defaultMaximumWidth>>
        m_maximumWidth;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty, &Text::layoutPropertyChanged, &Text::defaultMaximumLineCount>>
        m_maximumLineCount;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::layoutPropertyChanged,
            &Text::defaultLineSpacing>>
        m_lineSpacing;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Text::layoutPropertyChanged,
            &Text::defaultLineHeight>>
        m_lineHeight;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &Text::preciselyBoundContentChanged>> m_preciselyBoundContent;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly, &NullHandleCallback, &Text::baselineRead>>
        m_baseline;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly, &NullHandleCallback, &Text::layoutWidthRead>>
        m_layoutWidth;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly, &NullHandleCallback, &Text::layoutHeightRead>>
        m_layoutHeight;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_designerEditing;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &Text::defaultTrue>> m_designerEditable;
    uint32_t m_layoutCount = 0;
    bool m_inLayout = false;
    bool m_initialized = false;
};
