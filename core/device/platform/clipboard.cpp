/*
 * Keeps one text for the whole process behind a single mutex: setText replaces it, clear stores an
 * empty one through setText, and text returns it by value, so no caller holds a reference to the
 * shared string once the lock is gone.
 */
#include "core/device/platform/clipboard.h"

#include <mutex>

namespace {

// Allocated on first use and never freed, so a call made while static objects are being destroyed
// at exit still finds a live mutex; heldText follows the same pattern.
std::mutex& clipboardMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

KString& heldText()
{
    static KString* text = new KString;
    return *text;
}

} // namespace

void Clipboard::setText(const KString& text)
{
    std::lock_guard<std::mutex> lock(clipboardMutex());
    heldText() = text;
}

KString Clipboard::text()
{
    std::lock_guard<std::mutex> lock(clipboardMutex());
    return heldText();
}

void Clipboard::clear()
{
    setText(KString());
}
