/*
 * Publishes theme and display-scale values to programs as read-only properties. Each object enters
 * a shared list in initialize() and leaves it in destroyCallback(); updateAll() and the scroller
 * signal walk that list to push new values. The read functions work out dark mode and the two
 * widths on request, by the same rules as update(). Widths depend on the scale of the canvas root
 * found for the object's context, and are 1 when there is none.
 */
#include "ide/toolkit/kivo_style_info.h"

#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/theme_colors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Holds plain pointers without owning them, so an entry is valid only until its object's
// destroyCallback().
std::vector<KivoStyleInfo*>& liveObjects()
{
    static std::vector<KivoStyleInfo*> live;
    return live;
}

// One connection serves all objects. Its handler captures no object and goes through the live
// list, so it doesn't depend on the one that made it.
bool g_scrollerConnection = false;

bool alwaysShowScrollBars()
{
    // Without a coordinator the answer is false.
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    return coordinator && coordinator->alwaysShowScrollBars();
}

} // namespace

struct StyleInfoMembers {
    static void build(MetaObject* m)
    {
        using T = KivoStyleInfo;
        constexpr uint32_t ReadOnly = MemberFlag::ValueProperty | MemberFlag::ReadOnly;
        NativeMembers::Members<T> members(m);
        members.cell("darkMode", &T::m_darkMode, ReadOnly);
        members.cell("lineWidth", &T::m_lineWidth, ReadOnly);
        members.cell("pixelWidth", &T::m_pixelWidth, ReadOnly);
        members.cell("accentColor", &T::m_accentColor, ReadOnly);
        members.cell("alwaysShowScrollBar", &T::m_alwaysShowScrollBar, ReadOnly);
    }
};

MetaObject* KivoStyleInfo::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoStyleInfo::staticMetaObject()
{
    // The initializer runs on the first call only, so the members are registered once.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("StyleInfo"));
        StyleInfoMembers::build(m);
        return m;
    }();
    return meta;
}

void KivoStyleInfo::initialize()
{
    Object::initialize();
    // destroyCallback() takes the pointer out of the list; an entry left behind would dangle.
    registerDestroyCallback();
    liveObjects().push_back(this);
    if (!g_scrollerConnection) {
        g_scrollerConnection = true;
        VazWindowCoordinator::scrollerStyleChanged.connect([] {
            const bool on = alwaysShowScrollBars();
            // A copy: a handler may end an object.
            const std::vector<KivoStyleInfo*> live = liveObjects();
            for (KivoStyleInfo* info : live) {
                // Only the address is compared, so a pointer to an object that has ended is
                // skipped without being touched.
                if (std::find(liveObjects().begin(), liveObjects().end(), info) != liveObjects().end())
                    info->setAlwaysShowScrollBar(on);
            }
        });
    }
    // The signal covers later changes only, so a new object takes the current setting here.
    setAlwaysShowScrollBar(alwaysShowScrollBars());
}

void KivoStyleInfo::destroyCallback()
{
    std::erase(liveObjects(), this);
    Object::destroyCallback();
}

size_t KivoStyleInfo::liveCount()
{
    return liveObjects().size();
}

float KivoStyleInfo::lineWidthAt(float scale)
{
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        return 1.0f;
    // Gives a width that, multiplied by the scale, is a whole number of at least 1: scale 2.5
    // gives 2 / 2.5 = 0.8, and scale 0.5 gives 1 / 0.5 = 2.
    return std::max(1.0f, std::floor(scale)) / scale;
}

float KivoStyleInfo::pixelWidthAt(float scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return 1.0f;
    // Always one unit after scaling: 2.5 gives 0.4, where lineWidthAt() gives 0.8.
    return 1.0f / scale;
}

// Sets found to false and returns 1 when there is no canvas or no root, so callers can tell a
// missing root from a real scale of 1.
float KivoStyleInfo::rootScale(bool* found)
{
    *found = false;
    Canvas* canvas = Canvas::instance();
    if (!canvas)
        return 1.0f;
    // Looked up at every update: a root held across updates could be gone.
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // The lookup goes by this object's own context, set on a temporary call frame.
    call.context = context();
    Canvas::Root* root = canvas->rootForContext(&call);
    if (!root)
        return 1.0f;
    *found = true;
    return root->scale();
}

void KivoStyleInfo::readDarkMode(void*, float* out, uint32_t)
{
    *out = ThemeColors::mix();
}

void KivoStyleInfo::readLineWidth(void*, float* out, uint32_t)
{
    bool found;
    const float scale = rootScale(&found);
    *out = found ? lineWidthAt(scale) : 1.0f;
}

void KivoStyleInfo::readPixelWidth(void*, float* out, uint32_t)
{
    bool found;
    const float scale = rootScale(&found);
    *out = found ? pixelWidthAt(scale) : 1.0f;
}

// Looks the scale up once for both widths. The scroll bar setting isn't refreshed here; it arrives
// through the signal.
void KivoStyleInfo::update()
{
    bool found;
    const float scale = rootScale(&found);
    m_lineWidth.write(this, found ? lineWidthAt(scale) : 1.0f);
    m_pixelWidth.write(this, found ? pixelWidthAt(scale) : 1.0f);
    m_darkMode.write(this, ThemeColors::mix());
    m_accentColor.write(this, Color(AccentColor));
}

void KivoStyleInfo::updateAll()
{
    // Walks a copy, as property writes may run handlers that create or end objects and so change
    // the list.
    const std::vector<KivoStyleInfo*> live = liveObjects();
    for (KivoStyleInfo* info : live) {
        if (std::find(liveObjects().begin(), liveObjects().end(), info) != liveObjects().end())
            info->update();
    }
}
