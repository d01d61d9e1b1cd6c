/*
 * Appends drawing commands to a recording's flat slot list and string pool, and keeps a painter's
 * stack of states. Each append first asks fits() for room for the whole command, so a command goes
 * in complete or not at all. push() and pop() change the painter's own stack and record nothing.
 */
#include "vm/types/canvas_painter_value.h"

#include "core/log/klog.h"

#include <bit>
#include <cstring>
#include <ostream>

namespace Ruda::VM {

void CanvasRecording::clear()
{
    commands.clear();
    strings.clear();
}

bool CanvasRecording::fits(size_t slots, size_t added)
{
    if (commands.size() + slots <= SlotLimit && strings.size() + added <= StringLimit)
        return true;
    // clear() leaves this flag set, so a recording logs its overflow once, even when it is emptied
    // and filled again.
    if (!overflowLogged) {
        overflowLogged = true;
        KLog() << "Canvas: the recording holds " << commands.size() << " slots and " << strings.size()
               << " strings; further drawing commands are dropped until it is rebuilt";
    }
    return false;
}

bool CanvasRecording::append(uint32_t code, std::initializer_list<uint64_t> arguments)
{
    if (!fits(1 + arguments.size(), 0))
        return false;
    commands.push_back(code);
    commands.insert(commands.end(), arguments.begin(), arguments.end());
    return true;
}

bool CanvasRecording::appendWithString(uint32_t code, std::initializer_list<uint64_t> arguments, const KString& text,
    std::initializer_list<uint64_t> trailing)
{
    // The 2 covers the code slot and the index slot: with two arguments and one trailing value a
    // command takes five slots.
    if (!fits(2 + arguments.size() + trailing.size(), 1))
        return false;
    KString owned = text;
    owned.ensureOwned();
    const auto index = uint32_t(strings.size());
    strings.push_back(owned);
    commands.push_back(code);
    commands.insert(commands.end(), arguments.begin(), arguments.end());
    commands.push_back(index);
    commands.insert(commands.end(), trailing.begin(), trailing.end());
    return true;
}

void CanvasPainterData::push()
{
    // Copied by value because top() may refer into m_pushed, which the reserve below can
    // reallocate. Capacity grows 2, 4, 8.
    const CanvasPainterState copy = top();
    if (m_pushed.size() == m_pushed.capacity())
        m_pushed.reserve(m_pushed.empty() ? 2 : m_pushed.capacity() * 2);
    m_pushed.push_back(copy);
}

bool CanvasPainterData::pop()
{
    if (m_pushed.empty())
        return false;
    m_pushed.pop_back();
    return true;
}

std::ostream& operator<<(std::ostream& stream, const CanvasPainter&)
{
    return stream << "Canvas.Painter()";
}

} // namespace Ruda::VM
