#include "vm/types/canvas_painter_value.h"

#include "core/log/klog.h"

#include <bit>
#include <cstring>
#include <ostream>

namespace Ruda::VM {

int CanvasRecording::argumentCount(uint32_t code)
{
    static constexpr int8_t counts[CodeCount] = {
        0, 2, 1, 2, 2, 6, 0, 0, 1, 0, 1, 4, 5, 3, 6, 4, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    return code < CodeCount ? counts[code] : -1;
}

void CanvasRecording::clear()
{
    commands.clear();
    strings.clear();
}

bool CanvasRecording::fits(size_t slots, size_t added)
{
    if (commands.size() + slots <= SlotLimit && strings.size() + added <= StringLimit)
        return true;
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

uint64_t CanvasRecording::floatSlot(float value)
{
    return std::bit_cast<uint32_t>(value);
}

uint64_t CanvasRecording::intSlot(int32_t value)
{
    return uint32_t(value);
}

float CanvasRecording::floatOf(uint64_t slot)
{
    return std::bit_cast<float>(uint32_t(slot));
}

int32_t CanvasRecording::intOf(uint64_t slot)
{
    return int32_t(uint32_t(slot));
}

void CanvasPainterData::push()
{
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
