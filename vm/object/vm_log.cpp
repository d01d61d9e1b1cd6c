#include "vm/object/vm_log.h"

#include <cstdio>

namespace Ruda::VM {

void logRefusal(const char* what)
{
    std::fprintf(stderr, "Kivo VM: refused compiled data: %s\n", what);
}

} // namespace Ruda::VM
