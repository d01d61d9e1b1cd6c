#pragma once

namespace Ruda::VM {

// Connects what the event and animation sources need at start: the binding
// engine's behaviour lookup and the creation hook of global events.
// Runs once, when the runtime record is created.
void setUpEventSources();

} // namespace Ruda::VM
