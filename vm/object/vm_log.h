#pragma once

// One log line about refused outside data (a compiled image from disk or a
// peer): a KLog record, sent over the preview link while it is connected and
// printed otherwise.
#include "core/result/kresult.h"

namespace Ruda::VM {
void logRefusal(const char* what);
// The refusal as an error: Corrupt, with the line logRefusal prints as its
// message. Nothing is logged.
KError refusal(const char* what);
// Logs an error's message as the one line of a refusal.
void logRefusal(const KError& error);
} // namespace Ruda::VM
