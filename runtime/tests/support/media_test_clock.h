#pragma once

// Gives every media pipeline the tests make a GstTestClock of its own, which
// the playback engine moves on by 16 ms each canvas frame, so that playback
// follows the runners' stepped clock instead of the wall clock.
void installMediaTestClock();
