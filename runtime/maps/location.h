#pragma once

// "Location": the computer's position from the GeoClue2 service. While
// "enabled" is true the service's client runs; each position it reports is
// published in "latitude" and "longitude" (32-bit degrees, notified together
// when they changed), then "locationUpdated" is emitted, also when neither
// value changed. "heading" follows a reported direction of 0 degrees or more.
// A plain object: no geometry, nothing painted. The client lives in the
// private part, a value of the object's context made on first need.

#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>

class LocationPrivate;

class Location : public Object {
public:
    Location() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    float latitude() { return m_latitude.read(this); }
    float longitude() { return m_longitude.read(this); }
    float heading() { return m_heading.read(this); }

    // Starts or stops the updates to match "enabled"; stopping makes no
    // private part.
    void syncUpdates();
    // The private part, made on the first call; null for an object without a
    // context or with a dying one.
    LocationPrivate* privateData();
    LocationPrivate* existingPrivateData() const { return m_private; }

    // A position from the service (degrees): longitude and latitude in one
    // batch, then the event. Positions that are no numbers are dropped.
    void updateLocation(double latitude, double longitude);
    // A direction from the service: an immediate write of "heading".
    void updateHeading(double heading);

    // Locations that run and wait for their first position (or for the
    // service to fail): a runner counts them as work to come.
    static int answersPending();

    void completeInitialize() override;

private:
    friend struct LocationMembers;
    friend class LocationPrivate;
    void enabledChanged(void*, uint32_t) { syncUpdates(); }

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::RegistersObject, &Location::enabledChanged>>
        m_enabled;
    uint64_t m_locationUpdated = 0; // the event's dependents word
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_latitude;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_longitude;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_heading;
    LocationPrivate* m_private = nullptr;
};

// The client of the location service for one Location, owned by the
// Location's context. Its end (the context's clean-up, or its destruction)
// clears the back pointer before the client stops, so no update reaches a
// Location that is gone.
class LocationPrivate {
public:
    explicit LocationPrivate(Location* owner);
    ~LocationPrivate();
    LocationPrivate(const LocationPrivate&) = delete;
    LocationPrivate& operator=(const LocationPrivate&) = delete;

    Location* owner() const { return m_owner; }
    void setRunning(bool running);
    bool running() const;
    // Runs when the owning context is destroyed.
    void contextCleanup() { shutDown(); }

    // Private parts alive (for tests).
    static int liveCount();

private:
    void shutDown();

    Location* m_owner;
    struct Client;
    Client* m_client;
};
