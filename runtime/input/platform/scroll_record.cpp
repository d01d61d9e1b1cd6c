/*
 * Filters scroll records through a two-state gesture machine and rewrites the accepted ones as
 * wheel events, so that starts and ends come in pairs.
 */
#include "runtime/input/platform/scroll_record.h"

bool ScrollTranslator::translate(const ScrollRecord& record, WheelEvent& event)
{
    // Momentum is dropped before the switch, so it cannot start or end a gesture.
    if (record.momentum)
        return false;
    int32_t phase = WheelEvent::None;
    switch (record.phase) {
    case ScrollRecord::MayBegin:
    case ScrollRecord::Began:
        // MayBegin followed by Began yields a single Start: the second record finds the gesture
        // under way and is dropped.
        if (m_underWay)
            return false;
        m_underWay = true;
        phase = WheelEvent::Start;
        break;
    case ScrollRecord::Ended:
    case ScrollRecord::Cancelled:
        if (!m_underWay)
            return false;
        m_underWay = false;
        phase = WheelEvent::End;
        break;
    case ScrollRecord::Changed:
        if (!m_underWay)
            return false;
        phase = WheelEvent::Change;
        break;
    case ScrollRecord::NoPhase:
        if (m_underWay)
            return false;
        break;
    // Passes in either state with phase None and leaves the gesture as it is.
    case ScrollRecord::Other:
        break;
    }
    // The event is reset only once the record is accepted, so a rejected record leaves the
    // caller's event untouched.
    event = WheelEvent();
    event.phase = phase;
    event.kind = record.preciseDeltas ? WheelEvent::PreciseWheel : WheelEvent::Wheel;
    // Notches are scaled by 20: a delta of 1 becomes 20, while a precise delta of 1 stays 1.
    event.delta = record.preciseDeltas ? record.delta : record.delta * 20.0f;
    event.timestamp = record.timestamp;
    return true;
}
