/*
 * Keeps two orientation values for the whole process and copies them into the cells of every live
 * object. Objects join a doubly linked list in initialize and leave it in destroyCallback. The
 * values change only in setOrientations, which stores them, updates the objects and then fires
 * changed. The conversions turn a value into an index from 0 to 3 and read small tables. The
 * values and the list have no lock, so this all has to stay on one thread.
 */
#include "runtime/media/orientation.h"

#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstring>

// The record of a live object in the list of all of them (newest first).
struct Orientation::Private {
    Orientation* owner = nullptr;
    Private* previous = nullptr; // newer
    Private* next = nullptr; // older
};

namespace {

Orientation::Private* g_newest = nullptr;
int g_live = 0;

// Indexed by value - 1 (1, 2, 4, 8; the others unused).
constexpr int32_t Index[9] = {-1, 0, 1, -1, 2, -1, -1, -1, 3};
// Entries follow the index order portrait, upside down, landscape left, landscape right. Four left
// turns from Portrait pass LandscapeRight, PortraitUpsideDown and LandscapeLeft and end at
// Portrait; Right undoes each of these turns.
constexpr Orientation::OrientationValue Left[4] = {
    Orientation::LandscapeRight, Orientation::LandscapeLeft, Orientation::Portrait, Orientation::PortraitUpsideDown};
constexpr Orientation::OrientationValue Right[4] = {
    Orientation::LandscapeLeft, Orientation::LandscapeRight, Orientation::PortraitUpsideDown, Orientation::Portrait};
constexpr int Angle[4] = {0, 180, 90, 270};
constexpr const char* Names[4] = {"portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight"};

// The value itself is the position in Index: 4 gives 2 and 8 gives 3, while 3, 5, 6 and 7 give -1.
// The range test keeps 0, 9 or a negative number from reaching the table.
int indexOf(int32_t value)
{
    return value >= 1 && value <= 8 ? Index[value] : -1;
}

} // namespace

Orientation::OrientationValue Orientation::s_device = Orientation::Portrait;
Orientation::OrientationValue Orientation::s_ui = Orientation::Portrait;

struct OrientationMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(Orientation::orientationEnum());
        // Both cells carry the enum as their type, so the enum is added to the meta object first.
        const NativeMembers::TypeWord type = NativeMembers::enumType(Orientation::orientationEnum());
        NativeMembers::Members<Orientation> members(m);
        members.cell("orientation", &Orientation::m_orientation, type);
        members.cell("uiOrientation", &Orientation::m_uiOrientation, type);
    }
};
;

MetaObject* Orientation::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Orientation::staticMetaObject()
{
    return rowMetaObject<Orientation>(&OrientationMembers::build);
}

EnumType* Orientation::orientationEnum()
{
    // The address of key identifies the enum in the registry, not its content. The registry is
    // asked before anything is created, so an enum already registered under that key is reused
    // with its values.
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::findEnum(&key);
        if (!e) {
            e = TypeRegistry::createEnum(&key, KString("$Orientation.Orientation"));
            e->addValue(KString("Portrait"), Portrait);
            e->addValue(KString("PortraitUpsideDown"), PortraitUpsideDown);
            e->addValue(KString("LandscapeLeft"), LandscapeLeft);
            e->addValue(KString("LandscapeRight"), LandscapeRight);
        }
        return e;
    }();
    return type;
}

delegate<void()>& Orientation::changed()
{
    static delegate<void()> signal;
    return signal;
}

bool Orientation::valid(int32_t value)
{
    return indexOf(value) >= 0;
}

// Reads the process-wide values instead of taking arguments. If a handler sets a new orientation
// during a walk, the objects still to come therefore receive the newest values, not those the walk
// began with.
void Orientation::mirror()
{
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_orientation.view(), int32_t(s_device), 0);
    HandleBatch::setAndNotify(&batch, this, m_uiOrientation.view(), int32_t(s_ui), 0);
}

void Orientation::setDeviceOrientation(int32_t value)
{
    setOrientations(value, s_ui);
}

void Orientation::setUIOrientation(int32_t value)
{
    setOrientations(s_device, value);
}

// Both values are checked before either is stored, so one bad value rejects the whole call.
// Setting the current pair again returns early, without notifying an object or firing changed.
void Orientation::setOrientations(int32_t device, int32_t ui)
{
    // Values outside the table would index it out of range: ignored.
    if (!valid(device) || !valid(ui) || (device == s_device && ui == s_ui))
        return;
    s_device = OrientationValue(device);
    s_ui = OrientationValue(ui);
    // Oldest first: from the tail of the list.
    Private* oldest = g_newest;
    // With A, B and C created in that order the list reads C, B, A: next leads to A, and the walk
    // then goes back over previous to B and C.
    while (oldest && oldest->next)
        oldest = oldest->next;
    for (Private* p = oldest; p;) {
        Private* newer = p->previous; // a handler may destroy p's object
        p->owner->mirror();
        p = newer;
    }
    // Fired after the walk, so a listener that reads a live object finds the new values there.
    // CameraPrivate connects here to publish its sizes again.
    changed()();
}

Orientation::OrientationValue Orientation::rotateLeft(int32_t value)
{
    const int i = indexOf(value);
    return i < 0 ? Portrait : Left[i];
}

Orientation::OrientationValue Orientation::rotateRight(int32_t value)
{
    const int i = indexOf(value);
    return i < 0 ? Portrait : Right[i];
}

int Orientation::angle(int32_t value)
{
    const int i = indexOf(value);
    return i < 0 ? 0 : Angle[i];
}

// An unknown value shares index 0, which yields "portrait" and agrees with the fallback of the
// other conversions.
const char* Orientation::name(int32_t value)
{
    const int i = indexOf(value);
    return Names[i < 0 ? 0 : i];
}

// The names equal those that name returns, so a value written with name reads back unchanged. Null
// text matches no entry, and ok may be null.
Orientation::OrientationValue Orientation::fromName(const char* text, bool* ok)
{
    static constexpr struct {
        const char* name;
        OrientationValue value;
    } order[] = {{"portrait", Portrait}, {"landscapeLeft", LandscapeLeft}, {"portraitUpsideDown", PortraitUpsideDown},
        {"landscapeRight", LandscapeRight}};
    for (const auto& entry : order) {
        if (text && std::strcmp(text, entry.name) == 0) {
            if (ok)
                *ok = true;
            return entry.value;
        }
    }
    if (ok)
        *ok = false;
    return Portrait;
}

int Orientation::liveCount()
{
    return g_live;
}

void Orientation::initialize()
{
    Object::initialize();
    // A second call must not link the object twice, as the first record would stay in the list
    // with nothing left to remove it.
    if (m_private)
        return;
    // The list must lose the object when its context goes.
    if (contextOffset != 0)
        registerDestroyCallback();
    m_private = new Private;
    m_private->owner = this;
    m_private->next = g_newest;
    if (g_newest)
        g_newest->previous = m_private;
    g_newest = m_private;
    ++g_live;
    // Comes last so that an object created after a rotation starts with the current values.
    mirror();
}

void Orientation::destroyCallback()
{
    // Without a newer neighbour the object is the head, so g_newest moves to the next older
    // record. The pointer is cleared after the delete, so a repeated call skips the unlinking and
    // does not lower the count again.
    if (m_private) {
        if (m_private->previous)
            m_private->previous->next = m_private->next;
        else
            g_newest = m_private->next;
        if (m_private->next)
            m_private->next->previous = m_private->previous;
        delete m_private;
        m_private = nullptr;
        --g_live;
    }
    Object::destroyCallback();
}
