#pragma once

#include "core/string/kstring.h"
#include "runtime/items/image.h"

// "$ContentImage": an image that can be hidden without changing anything
// else (status, sizes and loading stay), with a hint naming the platform
// icon family it stands for.
class ContentImage : public Image {
public:
    enum ImageHint : int32_t {
        None = 0,
        AppleButtonIcon = 1,
        AppleTabBarItemIcon = 2
    };

    ContentImage() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* imageHintEnum();

    bool hidden() { return m_hidden.read(this); }
    int32_t imageHint() { return m_imageHint.read(this); }
    bool setHidden(bool v, uint32_t flags = 0) { return m_hidden.write(this, v, flags); }
    bool setImageHint(int32_t v, uint32_t flags = 0) { return m_imageHint.write(this, v, flags); }

    // "Apple.Button.icon", "Apple.TabBarItem.icon", or empty.
    KString imageHintName();

    // Nothing without a texture or while hidden; else the image's paint.
    void paint(const CanvasPainter& painter) override;

private:
    friend struct ContentImageMembers;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_imageHint;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_hidden;
};
