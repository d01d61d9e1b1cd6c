#pragma once

// The in-process GStreamer source of "kivodata://" URLs: a random-access
// byte source over one file of a drive. The file's bytes are asked of the
// drive on the main loop by the first read (on GStreamer's streaming
// thread); that read and the ones after it wait under a lock until the
// bytes are there, and a flush ends the wait. A read answers at most
// MaxRead bytes and never past the end of the file.

#include "runtime/media/platform/media_player.h"

#include <gst/gst.h>

namespace Media {

// Registers the element with GStreamer (once; after gst_init).
bool registerDriveMediaSource();
// Whether the element is one of ours.
bool isDriveMediaSource(GstElement* element);
// Gives a source made by playbin the file it serves.
void configureDriveMediaSource(GstElement* element, const MediaPlayer::DriveSource& source);

} // namespace Media
