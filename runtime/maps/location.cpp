#include "runtime/maps/location.h"

#include "core/settings/ksettings.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/maps/platform/geoclue_client.h"
#include "runtime/maps/platform/map_log.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/context.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

int g_livePrivates = 0;

} // namespace

struct LocationMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<Location> members(m);
        members.cell("enabled", &Location::m_enabled);
        GestureLanguage::addEvent(m, "locationUpdated", NativeMembers::offsetIn(&Location::m_locationUpdated), {});
        members.cell("latitude", &Location::m_latitude);
        members.cell("longitude", &Location::m_longitude);
        members.cell("heading", &Location::m_heading);
    }
};

MetaObject* Location::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Location::staticMetaObject()
{
    return rowMetaObject<Location>(&LocationMembers::build);
}

void Location::completeInitialize()
{
    Object::completeInitialize();
    syncUpdates();
}

void Location::syncUpdates()
{
    if (m_enabled.read(this)) {
        if (LocationPrivate* d = privateData())
            d->setRunning(true);
        return;
    }
    // No private part is made just to stop.
    if (m_private)
        m_private->setRunning(false);
}

LocationPrivate* Location::privateData()
{
    if (m_private)
        return m_private;
    // The private part is a value of the context: an object without one (a
    // probe measuring member offsets) has none.
    if (contextOffset == 0)
        return nullptr;
    m_private = Context::NewValueImpl<LocationPrivate, false, true>::New(context(), this);
    return m_private;
}

void Location::updateLocation(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return;
    {
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_longitude.view(), float(longitude), 0);
        HandleBatch::setAndNotify(&batch, this, m_latitude.view(), float(latitude), 0);
        batch.send();
    }
    // On every update, also when neither value changed.
    GestureLanguage::emit(this, m_locationUpdated);
}

void Location::updateHeading(double heading)
{
    if (std::isfinite(heading))
        m_heading.write(this, float(heading));
}

// --- the private part ---

struct LocationPrivate::Client {
    std::unique_ptr<Platform::GeoClueClient> geoclue;
};

LocationPrivate::LocationPrivate(Location* owner) : m_owner(owner), m_client(new Client)
{
    ++g_livePrivates;
    // The handlers run on the main loop while the client lives; the client
    // goes (and with it their link) before the back pointer could dangle.
    m_client->geoclue = std::make_unique<Platform::GeoClueClient>(
        KSettings::applicationId().toStdString(),
        [this](const Platform::GeoClueClient::Fix& fix) {
            Location* owner = m_owner;
            if (!owner)
                return;
            owner->updateLocation(fix.latitude, fix.longitude);
            // The event's handlers may have ended this part.
            if (m_owner && fix.heading >= 0)
                m_owner->updateHeading(fix.heading);
        },
        [](const std::string& message) {
            Platform::mapLog(Platform::MapLogSeverity::Warning, "location: " + message);
        });
}

LocationPrivate::~LocationPrivate()
{
    shutDown();
    delete m_client;
    --g_livePrivates;
}

void LocationPrivate::shutDown()
{
    // The back pointer first, then the service's client.
    m_owner = nullptr;
    m_client->geoclue.reset();
}

void LocationPrivate::setRunning(bool running)
{
    if (m_client->geoclue)
        m_client->geoclue->setRunning(running);
}

bool LocationPrivate::running() const
{
    return m_client->geoclue && m_client->geoclue->running();
}

int Location::answersPending()
{
    return Platform::GeoClueClient::answersAwaited();
}

int LocationPrivate::liveCount()
{
    return g_livePrivates;
}
