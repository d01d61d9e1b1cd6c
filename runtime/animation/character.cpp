/*
 * Loads a cut-out character, plays its animations and paints the result. Initialising a Character
 * passes the module's drive to load, which keeps the file's bytes, checks them, hands the data to
 * the pose and starts one texture load per image. CharacterAnimation::step then feeds name,
 * factor, speed and times into the target's pose and asks for a repaint; paint has the pose work
 * out placements and draws the textures that are ready. The private part holds the shared state,
 * so before a successful load the accessors return null or zero, steps end at once and nothing is
 * drawn.
 */
#include "runtime/animation/character.h"

#include "core/fs/drive.h"
#include "core/fs/kurl.h"
#include "core/fs/pack_file.h"
#include "core/geometry/matrix4.h"
#include "core/log/klog.h"
#include "runtime/animation/animation_meta.h"
#include "runtime/animation/character_data.h"
#include "runtime/animation/character_pose.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/textures/texture.h"
#include "vm/handles/handle_state.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The loaded file (kept whole: the data points into it), the checked data,
// the pose and one texture per image.
class CharacterPrivate {
public:
    // Set at the start of the first load, so a failed attempt is final too; later calls only
    // report whether the data is valid.
    bool attempted = false;
    KString bytes; // entry 0, an own copy: it lives as long as the character
    CharacterData data;
    CharacterPose pose;
    std::vector<Texture> textures;
};

namespace {

constexpr uint64_t StringType = NativeMembers::typeWordOf(Ruda::ValueType::String);
constexpr uint64_t UrlType = NativeMembers::typeWordOf(Ruda::ValueType::Url);
constexpr uint64_t FloatType = NativeMembers::typeWordOf(Ruda::ValueType::Float);
constexpr uint64_t BoolType = NativeMembers::typeWordOf(Ruda::ValueType::Bool);

// An image name must stay inside the data file's folder: no absolute path,
// no scheme, no ".." part.
bool staysInFolder(std::string_view name)
{
    // A colon is refused anywhere in the name, not only after a scheme, so drive letters are
    // caught as well.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    // Both slashes separate parts: "a/../b" is refused for its middle part, while "a..b" is a
    // single part and passes. After a trailing slash start equals the size, which gives one empty
    // part and then ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Given to every texture load with the character as owner. The repaint matters because paint
// passes over textures that are not ready.
void imageSettled(Object* owner, Texture*)
{
    if (Character* character = Character::of(owner))
        character->update(Item::UpdateRepaint);
}

} // namespace

// A friend of the three classes, which lets it take the addresses of their private handles.
struct CharacterMembers {
    static MetaObject* character()
    {
        using NativeMembers::cell;
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("Character"));
        m->addProperty(KString::fromLiteral("url"),
            cell(NativeMembers::offsetIn(&Character::m_url), decltype(Character::m_url)::dispatcherId(), UrlType));
        m->addProperty(KString::fromLiteral("config"),
            cell(NativeMembers::offsetIn(&Character::m_config), decltype(Character::m_config)::dispatcherId(),
                StringType));
        return m;
    }
    // The offsets are measured on a CharacterAnimation built while the static in staticMetaObject
    // is still being initialised, so the constructor must not call staticMetaObject.
    static MetaObject* animation()
    {
        using namespace AnimationMeta;
        using C = CharacterAnimation;
        MetaObject* m =
            MetaObject::createNative(Animation::staticMetaObject(), KString::fromLiteral("CharacterAnimation"));
        m->addProperty(KString::fromLiteral("pose"),
            AnimationMeta::cell(
                offsetIn<C>(&C::m_pose), decltype(C::m_pose)::dispatcherId(), StringType, MemberFlag::ValueProperty));
        // Asking for Character's meta-object builds it first if necessary. Its builder does not
        // refer back to this one, so the two initialisations cannot wait on each other.
        m->addProperty(KString::fromLiteral("target"),
            AnimationMeta::cell(offsetIn<C>(&C::m_target), decltype(C::m_target)::dispatcherId(),
                objectTypeWordOf(Character::staticMetaObject()), MemberFlag::ValueProperty | MemberFlag::ObjectValue));
        m->addProperty(KString::fromLiteral("factor"),
            AnimationMeta::cell(offsetIn<C>(&C::m_factor), decltype(C::m_factor)::dispatcherId(), FloatType,
                MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("speed"),
            AnimationMeta::cell(
                offsetIn<C>(&C::m_speed), decltype(C::m_speed)::dispatcherId(), FloatType, MemberFlag::ValueProperty));
        m->addProperty(KString::fromLiteral("reverse"),
            AnimationMeta::cell(offsetIn<C>(&C::m_reverse), decltype(C::m_reverse)::dispatcherId(), BoolType,
                MemberFlag::ValueProperty));
        return m;
    }
    static MetaObject* bone()
    {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("CharacterBone"));
        NativeMembers::Members<CharacterBone>(m).cell("name", &CharacterBone::m_name, NativeMembers::DefaultCellFlags);
        return m;
    }
};

// --- Character ---

Character::Character() = default;

MetaObject* Character::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Character::staticMetaObject()
{
    static MetaObject* meta = CharacterMembers::character();
    return meta;
}

Character* Character::of(Object* object)
{
    return static_cast<Character*>(Object::castTo(object, staticMetaObject()));
}

bool Character::load(FS::Drive* drive)
{
    if (!m_private) {
        m_private = new CharacterPrivate;
        if (contextOffset != 0)
            registerDestroyCallback(); // frees the private part with the context
    }
    CharacterPrivate* p = m_private;
    if (p->attempted)
        return p->data.isValid();
    p->attempted = true; // once: a later "url" changes nothing
    const KString path = url();
    // A missing drive or an empty url uses up the single attempt as well.
    if (!drive || path.isEmpty())
        return false;
    const PackFile::Content content = drive->file(path);
    p->bytes = content.entry(0).toString();
    // Must come before data.load, which keeps pointers into these bytes; detaching afterwards
    // could move them away from under the data.
    p->bytes.detach();
    // UTF-16 text is refused because the loader takes constData as plain bytes, length() of them.
    if (p->bytes.isEmpty() || p->bytes.isUtf16() || !p->data.load(p->bytes.constData(), size_t(p->bytes.length()))) {
        if (!p->bytes.isEmpty())
            KLog(static_cast<const Object*>(this))
                << "Character: " << path << ": unusable data (" << KString::fromLatin1(p->data.failure()) << ")";
        p->pose.reset(nullptr);
        return false;
    }
    // The pose keeps working on this data object, which stays at one address for as long as the
    // private part exists.
    p->pose.reset(&p->data);
    // Sized once, before the first load starts, so that no slot moves while its texture is
    // loading.
    p->textures.resize(p->data.imageCount());
    for (uint32_t i = 0; i < p->data.imageCount(); ++i) {
        const std::string_view name = p->data.imageName(i);
        if (!staysInFolder(name)) {
            KLog(static_cast<const Object*>(this))
                << "Character: image name refused (outside the data's folder): " << KString::fromLatin1(name);
            // The refused image keeps its empty slot: slot numbers must stay equal to the image
            // indexes stored in the bones.
            continue;
        }
        const KString resolved = KUrl::resolvePath(path, KString::fromLatin1(name));
        p->textures[i].load(drive, resolved, this, &imageSettled);
    }
    // True speaks for the data only; images may have been refused or may not be ready yet.
    return true;
}

// The gate for pose, configurationMask and hasContent: null before the load and after a failed
// one.
const CharacterData* Character::data() const
{
    return m_private && m_private->data.isValid() ? &m_private->data : nullptr;
}

CharacterPose* Character::pose()
{
    return data() ? &m_private->pose : nullptr;
}

size_t Character::imageSlotCount() const
{
    return m_private ? m_private->textures.size() : 0;
}

Texture* Character::imageSlot(size_t slot)
{
    return m_private && slot < m_private->textures.size() ? &m_private->textures[slot] : nullptr;
}

uint32_t Character::configurationMask()
{
    const CharacterData* d = data();
    // Without an assigned "config" the tags are not searched. An assigned tag that the data does
    // not list gives 0 too.
    if (!d || !(m_config.state & HandleState::Assigned))
        return 0;
    const std::string tag = m_config.read(this).toStdString();
    return d->configurationBit(tag);
}

void Character::completeInitialize()
{
    Item::completeInitialize();
    KivoModule* module = contextOffset != 0 && context() ? context()->module : nullptr;
    // Without a context or module this passes null, which spends the one attempt; the character
    // then stays without data unless load ran earlier.
    load(module ? module->drive() : nullptr);
}

void Character::destroyCallback()
{
    // The loop fixes the order, since std::vector leaves open in which order it destroys its
    // elements. Clearing the pointer afterwards makes the accessors answer null or 0 and a second
    // call skip this block.
    if (CharacterPrivate* p = m_private) {
        // The texture slots go from the last to the first.
        while (!p->textures.empty())
            p->textures.pop_back();
        delete p;
        m_private = nullptr;
    }
    Item::destroyCallback();
}

bool Character::hasContent()
{
    return data() != nullptr;
}

void Character::paint(const CanvasPainter& painter)
{
    CharacterPose* current = pose();
    if (!current || !painter.state)
        return;
    std::vector<Texture>& textures = m_private->textures;
    // The callback reports 0 by 0 for an index without a slot and for a texture that is not ready,
    // so the pose never sees a size that paint could not use.
    const std::vector<CharacterPose::Placement> placements =
        current->place(configurationMask(), painter.state->transform, [&](int32_t image, int* w, int* h) {
            const bool ready = image >= 0 && size_t(image) < textures.size() && textures[size_t(image)].isReady();
            *w = ready ? textures[size_t(image)].width() : 0;
            *h = ready ? textures[size_t(image)].height() : 0;
        });
    for (const CharacterPose::Placement& placement : placements) {
        if (placement.image < 0 || size_t(placement.image) >= textures.size())
            continue;
        const Texture& texture = textures[size_t(placement.image)];
        if (!texture.isReady() || texture.width() <= 0 || texture.height() <= 0)
            continue;
        // Drawn only when the unit square can reach the visible area (the
        // transform leads to normalised device coordinates).
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        // The box around the four mapped corners is compared with -1 to 1: x from 0.9 to 1.4 is
        // drawn, x from 1.1 to 1.4 is skipped. For a rotated square the box can touch the view
        // when the square does not, which costs only a needless draw. Corners that map to NaN
        // leave the box inverted, and the image is skipped.
        for (const _Vector2<float> corner : {_Vector2<float>{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            const _Vector2<float> at = placement.transform.map(corner);
            x0 = std::min(x0, at.x);
            y0 = std::min(y0, at.y);
            x1 = std::max(x1, at.x);
            y1 = std::max(y1, at.y);
        }
        if (!(x1 >= -1 && x0 <= 1 && y1 >= -1 && y0 <= 1))
            continue;
        painter.save();
        // Assigned, not multiplied: place already received the painter's transform. The save and
        // restore around it keep one placement from affecting the next.
        painter.state->transform = placement.transform;
        painter.drawImage(texture, 0, 0, 1, 1, 1);
        painter.restore();
    }
}

// --- CharacterAnimation ---

CharacterAnimation::CharacterAnimation()
{
    const float one = 1;
    // The default speed of 1 is copied into the slot's raw bytes, not passed through the handle's
    // write.
    __builtin_memcpy(m_speed.slot, &one, sizeof one);
}

MetaObject* CharacterAnimation::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* CharacterAnimation::staticMetaObject()
{
    static MetaObject* meta = CharacterMembers::animation();
    return meta;
}

void CharacterAnimation::reset(int mode)
{
    Animation::reset(mode);
    auto* p = static_cast<Private*>(d());
    p->running = false;
    p->elapsed = 0;
}

// Must return this class's Private, because reset and step cast d() to it without a check.
Animation::Private* CharacterAnimation::createPrivate()
{
    return new Private;
}

int32_t CharacterAnimation::step(int32_t t, int32_t s, bool*)
{
    Character* target = Character::of(m_target.read(this));
    CharacterPose* pose = target ? target->pose() : nullptr;
    // Any result other than Running ends the animation, so a missing target or one without data
    // finishes in this frame.
    if (!pose)
        return t;
    target->update(Item::UpdateRepaint);
    const std::string name = m_pose.read(this).toStdString();
    CharacterPose::Step step;
    step.pose = name;
    step.factor = m_factor.read(this);
    step.speed = m_speed.read(this);
    step.reverse = m_reverse.read(this);
    step.elapsed = t;
    step.runStart = s;
    const int32_t result = pose->apply(step);
    auto* p = static_cast<Private*>(d());
    p->running = result == Running;
    // Holds the time of the latest frame while the pose reports Running, and drops to 0 in the
    // frame that ends the animation.
    p->elapsed = p->running ? t : 0;
    return result;
}

// --- CharacterBone ---

MetaObject* CharacterBone::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* CharacterBone::staticMetaObject()
{
    static MetaObject* meta = CharacterMembers::bone();
    return meta;
}
