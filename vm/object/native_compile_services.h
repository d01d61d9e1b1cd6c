#pragma once

#include "core/fs/path.h"
#include "vm/object/object.h"

#include <cstdint>
#include <string>

class FrozenImageWriter;
class KString;
class MetaObject;

// What native classes reach of the component compiler from their compile-time
// hooks (a ComponentCompileHook, Object::precompile) and what the run time's
// built-in components compile with. The compiler sits beside the run time, so
// the run time sees it only through this table, which the compiler installs
// when one of its compilers is made and programs install at start.
struct NativeCompileServices {
    // Member typing, on a ComponentCompileHook's data: the phase (0 at the
    // first call, 1 during the first meta-object type pass).
    uint32_t (*typingPhase)(const Object::MetaObjectTypePassData* data);
    // Adds a member of object class `type` named `name`, re-declaring the
    // native member of that name.
    void (*addObjectMember)(Object::MetaObjectTypePassData* data, const KString& name, const MetaObject* type);
    // Gives every added member named `name` the object class `type`.
    void (*retypeObjectMember)(Object::MetaObjectTypePassData* data, const KString& name, const MetaObject* type);
    // The meta-object of the root of the first element declared among the
    // object's children: its compiled record once laid out, else its native
    // class; null when there is none or no compile runs.
    const MetaObject* (*firstDeclaredElementRoot)(Object::MetaObjectTypePassData* data);

    // Freezing, on Object::precompile's data: the instance's frozen pointer.
    uint64_t (*frozenInstance)(void* compileData);
    // Whether a child of the object gives the attached member owner.name a
    // value or a binding in source.
    bool (*childAssigns)(void* compileData, const KString& owner, const KString& name);
    // Registers the instance at frozen pointer `instance` for completion, as
    // an object with a completion member is.
    void (*addObjectAsMember)(void* compileData, uint64_t instance);
    // The module image being written; null when no compile runs.
    FrozenImageWriter* (*frozenImage)(void* compileData);

    // Compiles the project whose root file is `root` into a module image;
    // empty with the first error's text in `failure` when it does not compile.
    KString (*compileModule)(const FS::Path& root, std::string* failure);

    // Any thread; the last installation wins.
    static void install(const NativeCompileServices* services);
    // The installed table; null, with one log line naming `user`, when the
    // program installed none.
    static const NativeCompileServices* get(const char* user);
};
