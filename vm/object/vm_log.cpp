#include "vm/object/vm_log.h"

#include "core/log/klog.h"

namespace Ruda::VM {

void logRefusal(const char* what)
{
    // One record holding one text value, so one printed line per refusal.
    KLog() << "Kivo VM: refused compiled data: " << (what ? what : "");
}

} // namespace Ruda::VM
