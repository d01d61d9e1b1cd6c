/*
 * Turns the chain of running invocations into readable source positions and backtraces, for
 * streams, log records and error output. The queries start at the current activation, and each
 * frame's location id is looked up in the debug data of its context's module. The stream writer
 * and the log writer share one frame walk, which decides what a limit keeps, and differ in where
 * the text goes. A frame that can't be resolved is still listed, as "unknown", so the numbering
 * stays true to the chain. Native stack text is gathered separately and added on request.
 */
#include "core/log/debugger_variant.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"

#include <cctype>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <iostream>
#include <sstream>
#include <vector>

namespace Ruda::VM {

namespace {

// The path, line and column mean something only when usable is true; otherwise they keep their
// empty and zero defaults. The data pointer is borrowed from the module.
struct ResolvedLocation {
    const Helium::Debug::Data* data = nullptr;
    KString path;
    int line = 0;
    int column = 0;
    bool usable = false;
};

ResolvedLocation resolve(const Context* context, uint32_t location)
{
    ResolvedLocation out;
    // Id 0 means that no instruction has carried a location yet, so it is rejected before the
    // lookup.
    if (!context || location == 0 || !context->module || !context->module->debugData())
        return out;
    const Helium::Debug::Data* data = context->module->debugData().get();
    const Helium::Debug::Position position = data->location(static_cast<int32_t>(location));
    // A negative line marks an id without a position; returning here leaves usable false.
    if (position.line < 0)
        return out;
    out.data = data;
    out.path = data->sourcePath(position.fileId);
    out.line = position.line;
    out.column = position.column;
    out.usable = true;
    return out;
}

KString locationText(const ResolvedLocation& location)
{
    return location.path + ":" + KString::number(location.line) + ":" + KString::number(location.column);
}

DebuggerVariant locationValue(const ActivationRecord* frame)
{
    const ResolvedLocation location = resolve(frame->context, frame->location);
    DebuggerVariant value(locationText(location));
    // Besides the text, the value carries the data's name and the raw location id, but only when
    // that name is not empty.
    if (location.data && !location.data->name().isEmpty())
        value.setLocation(location.data->name(), frame->location);
    return value;
}

std::vector<const ActivationRecord*> chain(const ActivationRecord* from)
{
    // Collecting the pointers first gives the frame count, which the limit needs before anything
    // is written. The records live on the native stack, so the list is valid only while those
    // invocations are running.
    std::vector<const ActivationRecord*> frames;
    for (const ActivationRecord* frame = from; frame; frame = frame->previous)
        frames.push_back(frame);
    return frames;
}

// Calls write(number, frame) for each frame the limit keeps and gap() where
// frames are left out.
template <class Write, class Gap>
void eachFrame(const ActivationRecord* from, unsigned limit, Write write, Gap gap)
{
    const std::vector<const ActivationRecord*> frames = chain(from);
    const size_t n = frames.size();
    // Half the limit, rounded down, goes to the innermost frames and the rest to the outermost.
    // With 10 frames and a limit of 5, head is 2 and tail is 3: frames 1 and 2, the gap, then 8 to
    // 10. A limit of 0 gives only the gap. Numbers are positions in the full chain, so they jump
    // across the gap.
    if (limit < n) {
        const size_t head = limit / 2;
        const size_t tail = limit - head;
        for (size_t k = 1; k <= head; ++k)
            write(k, frames[k - 1]);
        gap();
        for (size_t k = n - tail + 1; k <= n; ++k)
            write(k, frames[k - 1]);
        return;
    }
    for (size_t k = 1; k <= n; ++k)
        write(k, frames[k - 1]);
}

constexpr const char* NativeHeading = "Native Backtrace:\n";

} // namespace

VME::Location VME::currentLocation()
{
    const ActivationRecord* current = currentActivation();
    // Without a location id the context is withheld too, so callers get either both or neither.
    if (!current || current->location == 0)
        return {};
    return {current->context, current->location};
}

KString VME::currentLocationFile()
{
    const ActivationRecord* current = currentActivation();
    // An empty string means nothing is running, while "unknown" means a frame is running but its
    // position can't be resolved.
    if (!current)
        return KString();
    const ResolvedLocation location = resolve(current->context, current->location);
    return location.usable ? location.path : KString("unknown");
}

void VME::printLocation()
{
    const ActivationRecord* current = currentActivation();
    if (!current)
        return;
    const ResolvedLocation location = resolve(current->context, current->location);
    std::ostringstream text;
    // An unresolved position prints as "unknown:0:0", since line and column keep their defaults.
    text << (location.usable ? location.path : KString("unknown")) << ":" << location.line << ":" << location.column;
    KDebug::error(text.str());
}

void VME::writeBacktrace(ActivationRecord* from, std::ostream& out, unsigned limit, int flags)
{
    if (flags & ScriptFrames) {
        out << "Kivo Backtrace:\n";
        eachFrame(
            from, limit,
            [&](size_t k, const ActivationRecord* frame) {
                // The break goes before each frame but the first, and the gap brings its own, so
                // the list ends without a newline.
                if (k != 1)
                    out << "\n";
                out << "    " << k << " ";
                const ResolvedLocation location = resolve(frame->context, frame->location);
                if (location.usable)
                    out << locationValue(frame);
                else
                    out << "unknown";
                if (frame->assigning)
                    out << " (assigning)";
            },
            [&] { out << "\n    ..."; });
    }
    if (flags & NativeFrames)
        out << NativeHeading << nativeBacktrace();
}

void VME::logBacktraceTo(ActivationRecord* from, KLog& record, unsigned limit, int flags)
{
    if (flags & ScriptFrames) {
        record << "Kivo Backtrace:\n";
        eachFrame(
            from, limit,
            [&](size_t k, const ActivationRecord* frame) {
                if (k != 1)
                    record << "\n";
                record << "    " << static_cast<unsigned long>(k) << " ";
                const ResolvedLocation location = resolve(frame->context, frame->location);
                if (location.usable)
                    record.append(locationValue(frame));
                else
                    record << "unknown";
                if (frame->assigning)
                    record << " (assigning)";
            },
            [&] { record << "\n    ..."; });
    }
    if (flags & NativeFrames)
        record << NativeHeading << nativeBacktrace();
}

void VME::logBacktrace(unsigned limit)
{
    // Returning before the record is created avoids logging a heading with no frames under it.
    if (!currentActivation())
        return;
    KLog record(static_cast<const void*>(nullptr));
    logBacktraceTo(currentActivation(), record, limit, ScriptFrames);
}

void VME::printBacktrace(unsigned limit)
{
    if (!currentActivation())
        return;
    // The text is built up first so that the whole backtrace goes out in a single error call.
    std::ostringstream text;
    writeBacktrace(currentActivation(), text, limit, ScriptFrames);
    KDebug::error(text.str());
}

KString VME::nativeBacktrace()
{
    // At most 64 addresses are captured, so the outermost part of a deeper stack is missing.
    void* addresses[64];
    const int count = ::backtrace(addresses, 64);
    if (count <= 0)
        return KString("  <empty, possibly corrupt>\n");
    char** lines = ::backtrace_symbols(addresses, count);
    if (!lines)
        return KString("  <empty, possibly corrupt>\n");
    size_t capacity = 256;
    char* buffer = static_cast<char*>(std::malloc(capacity));
    std::string out;
    // Entry 0 is this function itself, so the listing starts at 1.
    for (int i = 1; i < count; ++i) {
        // glibc's form: module(symbol+0x1a) [0x...]. The name is the run of
        // non-space characters ending before the last '+', after the '('.
        std::string line = lines[i];
        const size_t plus = line.rfind('+');
        if (plus != std::string::npos) {
            size_t end = plus;
            // The cast is needed because isspace is undefined for negative char values.
            while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])))
                --end;
            size_t start = end;
            while (start > 0 && !std::isspace(static_cast<unsigned char>(line[start - 1])) && line[start - 1] != '(')
                --start;
            // For "lib(_Z3foov+0x1a)" the range covers "_Z3foov", which becomes "foo()". For
            // "lib(+0x1a)" it is empty and the line stays as it is, as it does when demangling
            // fails.
            if (end > start) {
                const std::string name = line.substr(start, end - start);
                int status = 0;
                char* demangled = abi::__cxa_demangle(name.c_str(), buffer, &capacity, &status);
                if (status == 0 && demangled) {
                    // The demangler may reallocate the buffer to fit a long name, so the returned
                    // pointer must replace the old one for the next round and the final free.
                    buffer = demangled;
                    line.replace(start, end - start, demangled);
                }
            }
        }
        out += "    ";
        out += line;
        out += "\n";
    }
    std::free(buffer);
    // One free is enough: the strings share the single block that backtrace_symbols allocated.
    std::free(lines);
    return KString::fromUtf8(out);
}

} // namespace Ruda::VM
