#pragma once

namespace Helium {

// Installs the component compiler as the VM's NativeCompileServices: native
// classes' compile-time hooks and the run time's built-in components reach
// the compiler through it. Every Compiler installs it when made; programs
// call it at start, and tests may.
void installNativeCompileServices();

} // namespace Helium
