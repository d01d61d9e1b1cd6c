#include "runtime/tests/support/media_test_clock.h"

#include "runtime/media/platform/media_player.h"

#include "core/loader/lazy_entries.h"

#include <gst/check/gsttestclock.h>

// The test clock's functions, bound on first use like the run time's own
// GStreamer calls, so that the runners start without GStreamer loaded.
#define KIVO_LAZY_CURRENT kivoGstTestClock
#define KIVO_GST_TEST_CLOCK_ENTRIES(X)                                                                                 \
    X(0, gst_test_clock_advance_time)                                                                                  \
    X(0, gst_test_clock_get_next_entry_time)                                                                           \
    X(0, gst_test_clock_get_type)                                                                                      \
    X(0, gst_test_clock_new)                                                                                           \
    X(0, gst_test_clock_peek_id_count)                                                                                 \
    X(0, gst_test_clock_process_next_clock_id)                                                                         \
    X(1, gst_clock_get_time)                                                                                           \
    X(1, gst_clock_id_unref)

KIVO_LAZY_TABLE(kivoGstTestClock, KIVO_GST_TEST_CLOCK_ENTRIES, "libgstcheck-1.0.so.0", "libgstreamer-1.0.so.0")

namespace {

GstClock* makeClock()
{
    return gst_test_clock_new();
}

void advance(GstClock* clock, int64_t ns)
{
    GstTestClock* test = GST_TEST_CLOCK(clock);
    gst_test_clock_advance_time(test, GstClockTimeDiff(ns));
    // A test clock releases a wait only when told to: every wait that is due
    // now ends (one registered after this ends at the next frame).
    const GstClockTime now = gst_clock_get_time(clock);
    while (gst_test_clock_peek_id_count(test) > 0) {
        const GstClockTime next = gst_test_clock_get_next_entry_time(test);
        if (next == GST_CLOCK_TIME_NONE || next > now)
            break;
        GstClockID done = gst_test_clock_process_next_clock_id(test);
        if (!done)
            break;
        gst_clock_id_unref(done);
    }
}

} // namespace

void installMediaTestClock()
{
    Media::MediaPlayer::setTestClock(&makeClock, &advance);
}
