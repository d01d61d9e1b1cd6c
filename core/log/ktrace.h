#pragma once

#include "core/eventloop/opaque_id.h"
#include "core/string/kstring.h"

class JsonValue;

// Timed trace events for the environment, sent over the preview link as
// packets of type 68: the event id, a monotonic time stamp, the name and the
// arguments as JSON text.
class KTrace {
public:
    // Starts an event under a new id and answers it. The given id is the
    // caller's own key of the event (the exchange or job it belongs to); it
    // does not travel.
    static OpaqueId newTraceEventImpl(OpaqueId id, const KString& name, const JsonValue& arguments);
    // Adds data to an event; undefined arguments travel as an empty text.
    static void addToTraceEventImpl(OpaqueId eventId, const KString& name, const JsonValue& arguments);

    // Set by the preview link from the environment's inspect mode, cleared
    // when the link drops; producers test it before building an event.
    static bool traceEventsEnabled();
    static void setTraceEventsEnabled(bool on);
};
