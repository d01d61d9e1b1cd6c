#pragma once

// One log line about refused outside data (a compiled image from disk or a
// peer): a KLog record, sent over the preview link while it is connected and
// printed otherwise.
namespace Ruda::VM {
void logRefusal(const char* what);
}
