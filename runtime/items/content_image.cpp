/*
 * Adds two cells to Image, one that suppresses painting and one that names an icon family, and
 * publishes both through the class's meta-object. The hidden flag is tested at each paint, before
 * the base class draws. The hint plays no part in that decision and is only turned into a name on
 * request.
 */
#include "runtime/items/content_image.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"

// The meta-object builder (friend, for the cells' offsets).
struct ContentImageMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(ContentImage::imageHintEnum());
        NativeMembers::Members<ContentImage> members(m);
        members.cell("$hidden", &ContentImage::m_hidden);
        members.cell("$imageHint", &ContentImage::m_imageHint, NativeMembers::enumType(ContentImage::imageHintEnum()));
    }
};

MetaObject* ContentImage::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ContentImage::staticMetaObject()
{
    return rowMetaObject<ContentImage>(&ContentImageMembers::build);
}

EnumType* ContentImage::imageHintEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(
            &key, "$ContentImage.ImageHint", {"None", "AppleButtonIcon", "AppleTabBarItemIcon"});
    }();
    return type;
}

KString ContentImage::imageHintName()
{
    switch (imageHint()) {
    case AppleButtonIcon:
        return KString::fromLiteral("Apple.Button.icon");
    case AppleTabBarItemIcon:
        return KString::fromLiteral("Apple.TabBarItem.icon");
    // None ends here, and so does a number outside the enum, since the cell holds a plain int32_t:
    // a hint of 7 gives an empty name.
    default:
        return KString();
    }
}

void ContentImage::paint(const CanvasPainter& painter)
{
    if (texture().isEmpty() || hidden())
        return;
    Image::paint(painter);
}
