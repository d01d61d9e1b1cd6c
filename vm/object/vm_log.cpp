#include "vm/object/vm_log.h"

#include "core/log/klog.h"

namespace Ruda::VM {

void logRefusal(const char* what)
{
    // One record holding one text value, so one printed line per refusal.
    KLog() << "Kivo VM: refused compiled data: " << (what ? what : "");
}

KError refusal(const char* what)
{
    return KError(KErrorCode::Corrupt, KString("Kivo VM: refused compiled data: ") + KString(what ? what : ""));
}

void logRefusal(const KError& error)
{
    KLog() << error.message();
}

} // namespace Ruda::VM
