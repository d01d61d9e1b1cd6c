// A small item type added the way the built-in ones are (docs/recipes.md): a
// class with two cells, one member line for each, its component type record
// (here a test-only record in place of a table row), paint and a hit region;
// then made from source, bound, painted and hit.

#include "app/tests/support/running_module.h"

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/geometry/region.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

namespace {

// A bar filled from the left to its level's share of the width in its tint;
// only the filled part takes touches.
class Meter : public Item {
public:
    Meter() { flags |= PaintsOwnContent; }
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();

    float level() { return m_level.read(this); }
    Color tint() { return m_tint.read(this); }

    void paint(const CanvasPainter& painter) override { painter.fillRect(tint(), 0, 0, filledWidth(), height()); }
    KRegion hitRegion() override { return KRegion(KRect(0, 0, filledWidth(), height())); }

private:
    friend struct MeterMembers;
    float filledWidth() { return width() * level(); }

    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMaximumOne>>
        m_level;
    KHandle<Color, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_tint;
};

struct MeterMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<Meter> members(m);
        members.cell("level", &Meter::m_level);
        members.cell("tint", &Meter::m_tint);
    }
};

MetaObject* Meter::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString("$TestMeter"));
        MeterMembers::build(m);
        return m;
    }();
    return meta;
}

void registerMeter()
{
    static const bool registered = [] {
        BuiltinComponentTypes::registerAll();
        ComponentTypeRegistry::instance()->add(makeComponentType<Meter>(KString("$TestMeter")));
        return true;
    }();
    (void)registered;
}

class MeterSource : public KivoTest::RunningSource {
public:
    explicit MeterSource(const std::string& source) : RunningSource((registerMeter(), "item_type_recipe"), source) { }
    Meter* meter() const
    {
        Item* root = rootItem();
        return root ? static_cast<Meter*>(Object::castTo(root->childAt(0), Meter::staticMetaObject())) : nullptr;
    }
};

} // namespace

// The member lines give records of the cells' own types and flags; source
// sets one cell and binds the other; the paint fills the level's share in the
// tint; touches reach only the filled part.
TEST(ItemTypeRecipe, ATypeOfTwoCellsIsMadeFromSourcePaintedAndHit)
{
    MeterSource source("Item {\n"
                       "    width: 40; height: 10\n"
                       "    $TestMeter { width: parent.width; height: 10; level: parent.width / 160; tint: #FF0000 }\n"
                       "}\n");
    ASSERT_EQ(source.errors(), "");
    Meter* meter = source.meter();
    ASSERT_NE(meter, nullptr);

    const MetaObject::PropertyData* level = Meter::staticMetaObject()->findProperty(KString("level"));
    const MetaObject::PropertyData* tint = Meter::staticMetaObject()->findProperty(KString("tint"));
    ASSERT_TRUE(level && tint);
    EXPECT_EQ(level->typeWord, NativeMembers::typeWordOf(Ruda::ValueType::Float));
    EXPECT_EQ(level->flags, MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMaximumOne);
    EXPECT_EQ(tint->typeWord, NativeMembers::typeWordOf(Ruda::ValueType::Color));
    EXPECT_EQ(tint->flags, NativeMembers::DefaultCellFlags);
    EXPECT_EQ(tint->index, level->index + 1);

    EXPECT_FLOAT_EQ(meter->level(), 0.25f);
    EXPECT_EQ(meter->tint(), Color::fromArgb(0xFFFF0000u));

    const PixelImage image = paintRootItem(source.rootItem(), 40, 10);
    ASSERT_FALSE(image.empty());
    const uint32_t red = 0xFF0000FFu; // premultiplied RGBA, red in the lowest byte
    EXPECT_EQ(image.at(2, 5), red);
    EXPECT_EQ(image.at(8, 5), red);
    EXPECT_NE(image.at(12, 5), red);
    EXPECT_NE(image.at(35, 5), red);

    Item* item = meter;
    EXPECT_EQ(item->hitRegion().squaredDistance({5, 5}), 0.0f);
    EXPECT_GT(item->hitRegion().squaredDistance({13, 5}), 0.0f);

    // A new width rebinds the level, and the filled part follows.
    source.rootItem()->setWidth(80);
    EXPECT_FLOAT_EQ(meter->level(), 0.5f);
    EXPECT_EQ(item->hitRegion().squaredDistance({30, 5}), 0.0f);
}
