// The GStreamer and GLib functions the media code calls, bound on the first
// call (see lazy_entries.h): a program without media loads none of them.
// A new call into these libraries needs its row here (the link fails
// otherwise); the number is the library's index in the list below.

#include "runtime/media/platform/gstreamer_entries.h"

#include "core/loader/lazy_entries.h"

#include <glib-object.h>
#include <gst/gst.h>

// The word kivoGstreamer stands here, as the first argument of KIVO_LAZY_TABLE and as the stem of
// the kivoGstreamerData calls at the end, so a rename has to change all of them together.
#define KIVO_LAZY_CURRENT kivoGstreamer

// Each row pairs a library index with a bare function name, and the list does nothing until a
// macro is passed in as X. Indexes count from zero: X(2, gst_app_sink_pull_sample) points at
// libgstapp-1.0.so.0, the third name given to KIVO_LAZY_TABLE, and X(6, g_free) at
// libglib-2.0.so.0, the seventh. Rows are sorted by function name, not by library. The list is one
// macro, so each row but the last ends in a backslash; a row added after gst_video_info_from_caps
// needs one put on that line first.
#define KIVO_GSTREAMER_ENTRIES(X)                                                                                      \
    X(0, _gst_element_error_printf)                                                                                    \
    X(6, g_error_free)                                                                                                 \
    X(6, g_free)                                                                                                       \
    X(6, g_intern_static_string)                                                                                       \
    X(6, g_list_free_full)                                                                                             \
    X(5, g_object_get)                                                                                                 \
    X(5, g_object_set)                                                                                                 \
    X(6, g_once_init_enter)                                                                                            \
    X(6, g_once_init_leave)                                                                                            \
    X(6, g_set_error)                                                                                                  \
    X(5, g_signal_connect_data)                                                                                        \
    X(5, g_signal_emit_by_name)                                                                                        \
    X(5, g_signal_handler_disconnect)                                                                                  \
    X(6, g_strdup)                                                                                                     \
    X(5, g_type_add_interface_static)                                                                                  \
    X(5, g_type_check_class_cast)                                                                                      \
    X(5, g_type_check_instance_cast)                                                                                   \
    X(5, g_type_check_instance_is_a)                                                                                   \
    X(5, g_type_class_adjust_private_offset)                                                                           \
    X(5, g_type_class_peek_parent)                                                                                     \
    X(5, g_type_register_static_simple)                                                                                \
    X(2, gst_app_sink_get_type)                                                                                        \
    X(2, gst_app_sink_pull_sample)                                                                                     \
    X(2, gst_app_sink_set_callbacks)                                                                                   \
    X(1, gst_base_src_get_type)                                                                                        \
    X(1, gst_base_src_set_blocksize)                                                                                   \
    X(1, gst_base_src_set_format)                                                                                      \
    X(0, gst_bin_add_many)                                                                                             \
    X(0, gst_bin_get_type)                                                                                             \
    X(0, gst_bin_new)                                                                                                  \
    X(0, gst_buffer_fill)                                                                                              \
    X(0, gst_buffer_map)                                                                                               \
    X(0, gst_buffer_new_allocate)                                                                                      \
    X(0, gst_buffer_unmap)                                                                                             \
    X(0, gst_bus_set_sync_handler)                                                                                     \
    X(0, gst_caps_new_empty_simple)                                                                                    \
    X(0, gst_caps_new_simple)                                                                                          \
    X(0, gst_debug_log)                                                                                                \
    X(0, gst_device_create_element)                                                                                    \
    X(0, gst_device_get_type)                                                                                          \
    X(0, gst_device_monitor_add_filter)                                                                                \
    X(0, gst_device_monitor_get_devices)                                                                               \
    X(0, gst_device_monitor_new)                                                                                       \
    X(0, gst_element_add_pad)                                                                                          \
    X(0, gst_element_class_add_static_pad_template)                                                                    \
    X(0, gst_element_class_set_static_metadata)                                                                        \
    X(0, gst_element_factory_make)                                                                                     \
    X(0, gst_element_get_bus)                                                                                          \
    X(0, gst_element_get_static_pad)                                                                                   \
    X(0, gst_element_get_type)                                                                                         \
    X(0, gst_element_link_many)                                                                                        \
    X(0, gst_element_message_full)                                                                                     \
    X(0, gst_element_query)                                                                                            \
    X(0, gst_element_query_duration)                                                                                   \
    X(0, gst_element_query_position)                                                                                   \
    X(0, gst_element_register)                                                                                         \
    X(0, gst_element_seek_simple)                                                                                      \
    X(0, gst_element_set_state)                                                                                        \
    X(0, gst_event_parse_tag)                                                                                          \
    X(0, gst_ghost_pad_new)                                                                                            \
    X(0, gst_init_check)                                                                                               \
    X(4, gst_is_missing_plugin_message)                                                                                \
    X(0, gst_message_parse_error)                                                                                      \
    X(0, gst_mini_object_ref)                                                                                          \
    X(0, gst_mini_object_unref)                                                                                        \
    X(4, gst_missing_plugin_message_get_description)                                                                   \
    X(0, gst_object_ref_sink)                                                                                          \
    X(0, gst_object_unref)                                                                                             \
    X(0, gst_pad_add_probe)                                                                                            \
    X(0, gst_pad_get_current_caps)                                                                                     \
    X(0, gst_parse_bin_from_description)                                                                               \
    X(0, gst_pipeline_get_type)                                                                                        \
    X(0, gst_pipeline_new)                                                                                             \
    X(0, gst_pipeline_use_clock)                                                                                       \
    X(0, gst_query_get_n_buffering_ranges)                                                                             \
    X(0, gst_query_new_buffering)                                                                                      \
    X(0, gst_query_new_seeking)                                                                                        \
    X(0, gst_query_parse_nth_buffering_range)                                                                          \
    X(0, gst_query_parse_seeking)                                                                                      \
    X(0, gst_resource_error_quark)                                                                                     \
    X(0, gst_sample_get_buffer)                                                                                        \
    X(0, gst_sample_get_caps)                                                                                          \
    X(0, gst_tag_list_get_string)                                                                                      \
    X(0, gst_uri_error_quark)                                                                                          \
    X(0, gst_uri_handler_get_type)                                                                                     \
    X(3, gst_video_info_from_caps)

// The order of these names gives the row numbers their meaning, so a library inserted in the
// middle would send the rows of the later ones to the wrong file; a new one goes at the end, as
// index 7. Many functions in the rows are not named in the media code, because macros call them:
// GST_ELEMENT_ERROR uses _gst_element_error_printf and gst_element_message_full,
// G_DEFINE_TYPE_WITH_CODE uses g_once_init_enter and g_type_register_static_simple, and
// g_signal_connect is g_signal_connect_data. A text search without a hit does not show that a row
// is unneeded.
KIVO_LAZY_TABLE(kivoGstreamer, KIVO_GSTREAMER_ENTRIES, "libgstreamer-1.0.so.0", "libgstbase-1.0.so.0",
    "libgstapp-1.0.so.0", "libgstvideo-1.0.so.0", "libgstpbutils-1.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0")

GType* kivoGstIntRangeType()
{
    // The static keeps the address of the library's variable, not its value, so the lookup by name
    // runs on the first call and later calls cost a pointer read. C++ makes that first
    // initialization happen once even when several threads arrive together.
    static GType* word = static_cast<GType*>(kivoGstreamerData("_gst_int_range_type"));
    // frameCaps in media_player.cpp reaches this through GST_TYPE_INT_RANGE when it builds a range
    // of sizes. GStreamer fills the variable in while it initializes, so the value is meaningful
    // only after gst_init_check has succeeded; MediaPlayer::create sees to that by calling
    // initialize first.
    return word;
}

// GStreamer's logging macros compare a message's level with this threshold before they call
// gst_debug_log. The media code reaches them through GST_ELEMENT_ERROR, which also logs its text
// as a warning; that is why a debug word is needed here although no log macro is written out in
// the callers.
GstDebugLevel* kivoGstDebugMin()
{
    // The name is a string literal, so the macro of the same name in gstreamer_entries.h does not
    // rewrite it. The text has to match the symbol the library exports, underscore included, and a
    // misspelling shows up at run time rather than at link time.
    static GstDebugLevel* word = static_cast<GstDebugLevel*>(kivoGstreamerData("_gst_debug_min"));
    // A pointer is returned so that the macro reads the variable afresh at each use. A threshold
    // changed while the program runs is therefore seen by the next log call, which a cached value
    // would miss.
    return word;
}

// Has one level of indirection more than the other two: the library's variable is itself a pointer
// to a category, so its address is a GstDebugCategory**. The macro in the header removes one level
// and leaves the GstDebugCategory* that the logging macros expect.
GstDebugCategory** kivoGstCatDefault()
{
    // GST_CAT_DEFAULT is the real name of a variable in the GStreamer library as well as the name
    // source files commonly redefine for a category of their own. The header undefines it and
    // points it here, so files that include it log under the library's default category.
    static GstDebugCategory** word = static_cast<GstDebugCategory**>(kivoGstreamerData("GST_CAT_DEFAULT"));
    return word;
}
