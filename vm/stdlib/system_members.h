#pragma once

// The System members that other code names: the asynchronous settings
// members, and the hook through which the preview link restarts the current
// program.

#include "core/string/kstring.h"

#include <functional>

namespace Ruda::VM {
struct JSContext;
}

namespace Ruda::VM::Stdlib {

void System_saveSettingAsync(JSContext* call);
void System_saveSettingJsonAsync(JSContext* call);
void System_getSettingAsync(JSContext* call);
void System_getSettingJsonAsync(JSContext* call);

// Registered by the preview link's server: shows its current program again
// (answers false when it holds none). Without a handler `restart` does
// nothing.
void setRestartHandler(std::function<bool()> handler);

// The name System.Debug.fileName gives a script's path: the part after the
// last "/", without a final ".states.kivo" or, failing that, ".kivo".
KString scriptFileName(const KString& path);

} // namespace Ruda::VM::Stdlib
