/*
 * Looks up a type's data among a pasteboard's items and chooses which pasteboard the process uses.
 * The base read and itemTypes both work on the copy that the virtual items() returns, so a
 * subclass that stores its items need not override them. general() returns the installed
 * pasteboard, or else a single fallback that forDisplay makes on first use.
 */
#include "core/clipboard/platform/pasteboard.h"

#include "core/clipboard/platform/x11_pasteboard.h"
#include "core/display/platform/x11_connection.h"
#include "core/log/kdebug.h"

#include <cstdlib>

namespace {

Pasteboard* installed = nullptr;

} // namespace

Pasteboard::~Pasteboard() = default;

Pasteboard::ReadResult Pasteboard::read(const std::string& type, size_t maxBytes, std::string& data) const
{
    ReadResult result = ReadResult::Missing;
    for (const Item& item : items()) {
        for (const Entry& entry : item) {
            if (entry.type != type)
                continue;
            if (entry.data.size() > maxBytes) {
                KDebug::errorFormat(
                    "Clipboard: pasteboard data of type %s is %zu bytes, above the %zu allowed; skipped", type.c_str(),
                    entry.data.size(), maxBytes);
                // The search goes on: with a limit of 10, entries of 20 and 5 bytes give the
                // 5-byte one, while a lone entry of 20 gives TooLarge and leaves data untouched.
                result = ReadResult::TooLarge;
                continue;
            }
            data = entry.data;
            return ReadResult::Found;
        }
    }
    return result;
}

std::vector<std::vector<std::string>> Pasteboard::itemTypes() const
{
    std::vector<std::vector<std::string>> types;
    for (const Item& item : items()) {
        types.emplace_back();
        for (const Entry& entry : item)
            types.back().push_back(entry.type);
    }
    return types;
}

std::unique_ptr<Pasteboard> Pasteboard::forDisplay(const char* display)
{
    if (display && *display) {
        if (std::unique_ptr<Platform::X11Pasteboard> x11 =
                Platform::X11Pasteboard::create(Platform::X11Connection::open(display)))
            return x11;
        KDebug::errorFormat(
            "Pasteboard: the X11 CLIPBOARD selection of display %s is not reachable; copies stay within this process",
            display);
    }
    return std::make_unique<MemoryPasteboard>();
}

Pasteboard& Pasteboard::general()
{
    if (installed)
        return *installed;
    // Other programs may ask for our copies at any time until we exit, so the
    // general pasteboard is never destroyed.
    static Pasteboard* fallback = forDisplay(std::getenv("DISPLAY")).release();
    return *fallback;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard)
{
    // A fallback already made is kept, so null brings back that same one.
    installed = pasteboard;
}
