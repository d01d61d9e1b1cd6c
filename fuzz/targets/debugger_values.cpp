// Debugger values as the debugger link carries them: read one value after
// another until the bytes run out or a value is refused; every value read
// must write and read back to the same bytes.

#include "vm/types/debugger_values.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet.h"
#include "support/fuzz_support.h"

using KivoFuzz::check;
using namespace Ruda::VM;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

namespace {

KString wire(const DebuggerVariant& value)
{
    KCPacket packet;
    value.write(packet);
    return packet.payload();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t offset = 0;
    while (offset < size) {
        const size_t before = offset;
        DebuggerVariant value;
        if (!DebuggerValues::read(bytes, size, &offset, &value)) {
            check(offset == before, "a refused value leaves the offset alone");
            break;
        }
        check(offset > before && offset <= size, "a value read advances within the bytes");
        const KString written = wire(value);
        size_t again = 0;
        DebuggerVariant back;
        check(DebuggerValues::read(written.constData(), static_cast<size_t>(written.length()), &again, &back),
            "a value written reads back");
        check(again == static_cast<size_t>(written.length()), "the value read back uses all its bytes");
        check(wire(back) == written, "writing the value read back gives the same bytes");
    }
    return 0;
}
