#include "runtime/input/key_event.h"

#include "core/log/kdebug.h"
#include "runtime/input/key_event_filter.h"
#include "runtime/input/key_navigation.h"

#include <string>

const char* KeyEvent::keyName(int32_t key)
{
    static const char* const fixed[] = {"Key_Up", "Key_Down", "Key_Left", "Key_Right", "Key_Back", "Key_Backspace",
        "Key_Delete", "Key_Return", "Key_Tab", "Key_Backtab", "Key_Control", "Key_Alt", "Key_Shift", "Key_Meta",
        "Key_Escape", "Key_Home", "Key_End", "Key_PageUp", "Key_PageDown"};
    static const char* const digits[] = {
        "Key_0", "Key_1", "Key_2", "Key_3", "Key_4", "Key_5", "Key_6", "Key_7", "Key_8", "Key_9"};
    static const char* const letters[] = {"Key_A", "Key_B", "Key_C", "Key_D", "Key_E", "Key_F", "Key_G", "Key_H",
        "Key_I", "Key_J", "Key_K", "Key_L", "Key_M", "Key_N", "Key_O", "Key_P", "Key_Q", "Key_R", "Key_S", "Key_T",
        "Key_U", "Key_V", "Key_W", "Key_X", "Key_Y", "Key_Z"};
    static const char* const functions[] = {"Key_F1", "Key_F2", "Key_F3", "Key_F4", "Key_F5", "Key_F6", "Key_F7",
        "Key_F8", "Key_F9", "Key_F10", "Key_F11", "Key_F12"};
    if (key >= 0 && key < Key_0)
        return fixed[key];
    if (key >= Key_0 && key < Key_A)
        return digits[key - Key_0];
    if (key >= Key_A && key < Key_F1)
        return letters[key - Key_A];
    if (key >= Key_F1 && key < Key_Unknown)
        return functions[key - Key_F1];
    return "Key_Unknown";
}

bool KeyEventFilter::filterKeyEvent(Item*, KeyEvent*)
{
    return false;
}

bool KeyNavigation::navigate(Canvas::Root*, int)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        KDebug() << "KeyNavigation: the focus search is not built yet; arrow keys do not move the focus\n";
    }
    return false;
}
