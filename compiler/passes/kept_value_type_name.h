#pragma once

#include "compiler/codegen/ir_types.h"
#include "core/string/kstring_ref.h"

namespace Helium {

// The last declared type name that the script compiler's type names
// resolved to a value type where the file maps the written name to no type
// reference (for the compound being compiled too, whose file it asks): that
// answer depends on the name alone, through the value types' table, and most
// declared types repeat a few value type names. The meta-object pass and the
// member types ask it before the script compiler. One per thread, as compiles
// run on several.
class KeptValueTypeName {
public:
    // The kept answer for name, null when another name is kept.
    static const Ruda::IR::Typed* find(KStringRef name)
    {
        const KeptValueTypeName& kept = s_kept;
        if (name.length() != kept.m_length)
            return nullptr;
        for (int i = 0; i < kept.m_length; ++i) {
            if (name.at(i).unicode() != kept.m_name[i])
                return nullptr;
        }
        return &kept.m_type;
    }
    // Keeps the script compiler's answer for name when it is a value type.
    static void keep(KStringRef name, const Ruda::IR::Typed& answer)
    {
        if (answer.kind != Ruda::IR::TypeKind::Value || name.length() > Length)
            return;
        KeptValueTypeName& kept = s_kept;
        kept.m_length = name.length();
        for (int i = 0; i < kept.m_length; ++i)
            kept.m_name[i] = char16_t(name.at(i).unicode());
        kept.m_type = answer;
    }

private:
    static constexpr int Length = 16;
    static thread_local KeptValueTypeName s_kept;

    char16_t m_name[Length] = {};
    int m_length = -1;
    Ruda::IR::Typed m_type;
};

inline thread_local KeptValueTypeName KeptValueTypeName::s_kept;

} // namespace Helium
