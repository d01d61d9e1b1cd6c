#pragma once

// One line about refused outside data (a compiled image from disk or a peer).
// Written to standard error until the log service takes these lines.
namespace Ruda::VM {
void logRefusal(const char* what);
}
