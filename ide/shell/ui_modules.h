#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>

class Context;
namespace Helium::Debug {
class Data;
}

// The environment's two compiled UI modules, from which its panels and its
// help data are made.
struct UIModuleRow {
    const char* name;
    int id;
    const char* mainFile; // below the UI module sources (resourcePath(1))
    bool needsHelpEngine; // the help data types are not built yet: skipped
};
const UIModuleRow* uiModuleTable(uint32_t* count);

// The context of a UI module. The first call loads every module of the
// table: from the checkout, each main file compiled over the shell item
// module with debug records (errors go to the debug log); from the bundle,
// its "/lab/<name>.x86.obj" record. Each module's context gets the flags of
// the environment's own modules. A module that cannot be loaded is a
// failure "Unable to load <name> Module" (the caller ends the process); an
// id no row has is a failure naming the id. The contexts live for the
// process; main thread only.
KResult<Context*> loadUIModule(int id);

// The debug records that name the source file: those of the first loaded UI
// module that has records naming it, else those of context's module when
// they do; null for an empty name or when none does. The log asks for it to
// place a message of a UI module in its source.
std::shared_ptr<Helium::Debug::Data> moduleDebugData(const KString& source, Context* context);
