// The xcb and xkbcommon functions, bound on the first call (see core/loader/lazy_entries.h): a program that
// opens no window and no X connection (the headless runners) loads none of them. A new call into these libraries
// needs its row here, or the program links the library and loads it at start-up again (the kivo_lazy_libraries
// test fails then); the number is the library's index in the list of sonames below.

#include "core/loader/lazy_entries.h"

#include <xcb/xcbext.h>

// Holds the same name as the first argument of KIVO_LAZY_TABLE below, so a rename has to change
// both. It is defined after lazy_entries.h is included, so a macro of that header can pick it up
// only where it is expanded in this file.
#define KIVO_LAZY_CURRENT kivoX11Libraries

// The list takes a macro X and applies it to every row, so one list can produce several pieces of
// code. Rows are sorted by function name, not by library, and the longest matching prefix tells
// the index: xcb_render_util_ is 4 but xcb_render_ is 5, and xkb_x11_ is 8 but other xkb_ names
// are 7. A request with a reply needs a row for each function used: reading an atom's name takes
// xcb_get_atom_name, its _reply, _name and _name_length. Every row but the last ends in a
// backslash, and a line comment between rows would swallow the rest of the list.
#define KIVO_X11_LIBRARY_ENTRIES(X)                                                                                    \
    X(0, xcb_bell)                                                                                                     \
    X(0, xcb_change_property)                                                                                          \
    X(0, xcb_change_window_attributes)                                                                                 \
    X(0, xcb_configure_window)                                                                                         \
    X(0, xcb_connect)                                                                                                  \
    X(0, xcb_connection_has_error)                                                                                     \
    X(0, xcb_convert_selection)                                                                                        \
    X(0, xcb_create_colormap)                                                                                          \
    X(0, xcb_create_gc)                                                                                                \
    X(0, xcb_create_pixmap)                                                                                            \
    X(0, xcb_create_window)                                                                                            \
    X(3, xcb_cursor_context_free)                                                                                      \
    X(3, xcb_cursor_context_new)                                                                                       \
    X(3, xcb_cursor_load_cursor)                                                                                       \
    X(0, xcb_delete_property)                                                                                          \
    X(0, xcb_depth_next)                                                                                               \
    X(0, xcb_depth_visuals_iterator)                                                                                   \
    X(0, xcb_destroy_window)                                                                                           \
    X(0, xcb_discard_reply)                                                                                            \
    X(0, xcb_disconnect)                                                                                               \
    X(0, xcb_flush)                                                                                                    \
    X(0, xcb_free_colormap)                                                                                            \
    X(0, xcb_free_cursor)                                                                                              \
    X(0, xcb_free_gc)                                                                                                  \
    X(0, xcb_free_pixmap)                                                                                              \
    X(0, xcb_generate_id)                                                                                              \
    X(0, xcb_get_atom_name)                                                                                            \
    X(0, xcb_get_atom_name_name)                                                                                       \
    X(0, xcb_get_atom_name_name_length)                                                                                \
    X(0, xcb_get_atom_name_reply)                                                                                      \
    X(0, xcb_get_extension_data)                                                                                       \
    X(0, xcb_get_file_descriptor)                                                                                      \
    X(0, xcb_get_geometry)                                                                                             \
    X(0, xcb_get_geometry_reply)                                                                                       \
    X(0, xcb_get_image)                                                                                                \
    X(0, xcb_get_image_data)                                                                                           \
    X(0, xcb_get_image_data_length)                                                                                    \
    X(0, xcb_get_image_reply)                                                                                          \
    X(0, xcb_get_maximum_request_length)                                                                               \
    X(0, xcb_get_property)                                                                                             \
    X(0, xcb_get_property_reply)                                                                                       \
    X(0, xcb_get_property_value)                                                                                       \
    X(0, xcb_get_property_value_length)                                                                                \
    X(0, xcb_get_selection_owner)                                                                                      \
    X(0, xcb_get_selection_owner_reply)                                                                                \
    X(0, xcb_get_setup)                                                                                                \
    X(0, xcb_get_window_attributes)                                                                                    \
    X(0, xcb_get_window_attributes_reply)                                                                              \
    X(0, xcb_grab_key_checked)                                                                                         \
    X(0, xcb_grab_keyboard)                                                                                            \
    X(0, xcb_grab_keyboard_reply)                                                                                      \
    X(0, xcb_grab_pointer)                                                                                             \
    X(0, xcb_grab_pointer_reply)                                                                                       \
    X(6, xcb_input_button_press_axisvalues)                                                                            \
    X(6, xcb_input_button_press_axisvalues_length)                                                                     \
    X(6, xcb_input_button_press_button_mask)                                                                           \
    X(6, xcb_input_button_press_valuator_mask)                                                                         \
    X(6, xcb_input_device_class_next)                                                                                  \
    X(6, xcb_input_xi_device_info_classes_iterator)                                                                    \
    X(6, xcb_input_xi_device_info_next)                                                                                \
    X(6, xcb_input_xi_query_device)                                                                                    \
    X(6, xcb_input_xi_query_device_infos_iterator)                                                                     \
    X(6, xcb_input_xi_query_device_reply)                                                                              \
    X(6, xcb_input_xi_query_version)                                                                                   \
    X(6, xcb_input_xi_query_version_reply)                                                                             \
    X(6, xcb_input_xi_select_events)                                                                                   \
    X(6, xcb_input_xi_ungrab_device)                                                                                   \
    X(0, xcb_intern_atom)                                                                                              \
    X(0, xcb_intern_atom_reply)                                                                                        \
    X(0, xcb_map_window)                                                                                               \
    X(0, xcb_poll_for_event)                                                                                           \
    X(0, xcb_put_image)                                                                                                \
    X(0, xcb_query_pointer)                                                                                            \
    X(0, xcb_query_pointer_reply)                                                                                      \
    X(2, xcb_randr_get_crtc_info)                                                                                      \
    X(2, xcb_randr_get_crtc_info_reply)                                                                                \
    X(2, xcb_randr_get_screen_resources_current)                                                                       \
    X(2, xcb_randr_get_screen_resources_current_crtcs)                                                                 \
    X(2, xcb_randr_get_screen_resources_current_crtcs_length)                                                          \
    X(2, xcb_randr_get_screen_resources_current_modes)                                                                 \
    X(2, xcb_randr_get_screen_resources_current_modes_length)                                                          \
    X(2, xcb_randr_get_screen_resources_current_reply)                                                                 \
    X(2, xcb_randr_query_version)                                                                                      \
    X(2, xcb_randr_query_version_reply)                                                                                \
    X(2, xcb_randr_select_input)                                                                                       \
    X(5, xcb_render_create_cursor)                                                                                     \
    X(5, xcb_render_create_picture)                                                                                    \
    X(5, xcb_render_free_picture)                                                                                      \
    X(4, xcb_render_util_find_standard_format)                                                                         \
    X(4, xcb_render_util_query_formats)                                                                                \
    X(0, xcb_request_check)                                                                                            \
    X(0, xcb_screen_allowed_depths_iterator)                                                                           \
    X(0, xcb_screen_next)                                                                                              \
    X(0, xcb_send_event)                                                                                               \
    X(0, xcb_set_input_focus)                                                                                          \
    X(0, xcb_set_selection_owner)                                                                                      \
    X(0, xcb_setup_roots_iterator)                                                                                     \
    X(0, xcb_translate_coordinates)                                                                                    \
    X(0, xcb_translate_coordinates_reply)                                                                              \
    X(0, xcb_ungrab_key)                                                                                               \
    X(0, xcb_ungrab_keyboard)                                                                                          \
    X(0, xcb_ungrab_pointer)                                                                                           \
    X(0, xcb_unmap_window)                                                                                             \
    X(0, xcb_visualtype_next)                                                                                          \
    X(0, xcb_wait_for_event)                                                                                           \
    X(1, xcb_xkb_per_client_flags)                                                                                     \
    X(1, xcb_xkb_select_events)                                                                                        \
    X(7, xkb_context_new)                                                                                              \
    X(7, xkb_context_unref)                                                                                            \
    X(7, xkb_keymap_key_get_name)                                                                                      \
    X(7, xkb_keymap_key_get_syms_by_level)                                                                             \
    X(7, xkb_keymap_unref)                                                                                             \
    X(7, xkb_keysym_to_utf8)                                                                                           \
    X(7, xkb_state_key_get_layout)                                                                                     \
    X(7, xkb_state_key_get_one_sym)                                                                                    \
    X(7, xkb_state_key_get_utf8)                                                                                       \
    X(7, xkb_state_mod_name_is_active)                                                                                 \
    X(7, xkb_state_unref)                                                                                              \
    X(7, xkb_state_update_mask)                                                                                        \
    X(8, xkb_x11_get_core_keyboard_device_id)                                                                          \
    X(8, xkb_x11_keymap_new_from_device)                                                                               \
    X(8, xkb_x11_setup_xkb_extension)                                                                                  \
    X(8, xkb_x11_state_new_from_device)

// The position of a soname, counted from 0, is the number its rows carry: libxcb.so.1 is 0,
// libxcb-cursor.so.0 is 3 and libxkbcommon-x11.so.0 is 8, so X(3, xcb_cursor_load_cursor) belongs
// to the cursor library. A new library goes at the end; one put in the middle would shift all
// later positions, and their rows would then name the wrong library. The names carry the version
// suffix because that is the file present without development packages, and because another suffix
// stands for another binary interface.
KIVO_LAZY_TABLE(kivoX11Libraries, KIVO_X11_LIBRARY_ENTRIES, "libxcb.so.1", "libxcb-xkb.so.1", "libxcb-randr.so.0",
    "libxcb-cursor.so.0", "libxcb-render-util.so.0", "libxcb-render.so.0", "libxcb-xinput.so.0", "libxkbcommon.so.0",
    "libxkbcommon-x11.so.0")

// The extension records our code hands to xcb_get_extension_data: xcb keys its cache of extension replies by
// the record and asks the server by its name, so these copies answer as the libraries' own records do (the
// extension's own requests use theirs; the server is asked once for each record).
extern "C" {
// The rows above bind functions only, while this is data whose address is passed to XCB, so it has
// to exist in the program itself. C linkage and the exact name make it the definition of the
// variable that XCB's randr header declares. Hidden visibility keeps it inside this binary, so it
// does not replace the record of the same name in libxcb-randr once that is loaded. The 0 must
// stay and the record must stay writable: XCB takes 0 as not yet numbered and stores an id of its
// own there on first use.
__attribute__((visibility("hidden"))) xcb_extension_t xcb_randr_id = {"RANDR", 0};
// The string is the name the X server knows the extension by and is compared exactly, including
// case. It differs from the xcb_input prefix of the functions; with another spelling the server
// would report the extension as absent.
__attribute__((visibility("hidden"))) xcb_extension_t xcb_input_id = {"XInputExtension", 0};
}
