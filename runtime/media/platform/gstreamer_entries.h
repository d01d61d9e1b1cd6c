#pragma once

// GStreamer's data words the media code reads through its macros, found in
// the library once it is loaded (its functions go through the lazy entries of
// gstreamer_entries.cpp). Include after the GStreamer headers: the names are
// then read through these functions.

#include <gst/gst.h>

GType* kivoGstIntRangeType();
GstDebugLevel* kivoGstDebugMin();
GstDebugCategory** kivoGstCatDefault();

#define _gst_int_range_type (*kivoGstIntRangeType())
#define _gst_debug_min (*kivoGstDebugMin())
#undef GST_CAT_DEFAULT
#define GST_CAT_DEFAULT (*kivoGstCatDefault())
