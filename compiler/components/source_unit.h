#pragma once

#include "compiler/common/error.h"
#include "compiler/components/name_table.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ruda {
class RecordedScans;
}

namespace Helium {

struct TypeReference;
namespace IR {
struct Program;
}

// The compiler's record of one parsed source file. Made in the memory pool of
// the parser that produced it and destroyed with that pool; complete when its
// creator returns it, and never changed afterwards.
struct SourceUnit {
    static constexpr uint8_t StatesFile = 0x1;
    // The file's type is composite (not isolated): it cannot be instantiated
    // on its own.
    static constexpr uint8_t NotIsolated = 0x2;

    SourceUnit(const KString& path, KStringRef source) : path(path), source(source) { }

    KString path;
    KStringRef source; // the whole text, held by a pool string of the same pool
    std::vector<KString> componentName;
    IR::Program* program = nullptr;
    ErrorList errors;
    uint8_t flags = 0;
    // Type names no declaration of the file resolves, by first name part.
    NameTable<TypeReference> typeReferences;
    // Import statements by local name.
    NameTable<TypeReference> imports;
    // The environment map's scans of the file's bodies, made by the
    // parse-ahead worker that parsed it (EnvironmentMapPass::recordScans), in
    // that worker's scan pool; null when the load parsed the file itself.
    // A worker may make them late, after the load took the unit, while the
    // compile reads it (CompilerCache::endLoad): hence the atomic.
    // They name the tree's nodes and go with it, or before it with the scan
    // pools (CompilerCache::releaseScanPools).
    std::atomic<const Ruda::RecordedScans*> recordedScans{nullptr};

    bool isStatesFile() const { return flags & StatesFile; }
    bool isIsolated() const { return !(flags & NotIsolated); }
    // The digest of the text by its code units, when a parse-ahead worker
    // took it beside the parse (textDigestOf makes and reads it); a change
    // of source must forget it.
    const std::array<uint8_t, 16>* keptTextDigest() const { return m_textDigestKept ? &m_textDigest : nullptr; }
    void keepTextDigest(const std::array<uint8_t, 16>& digest)
    {
        m_textDigest = digest;
        m_textDigestKept = true;
    }
    void forgetTextDigest() { m_textDigestKept = false; }
    // Enters the program's imports and its unresolved type references.
    void fillTablesFrom(const IR::Program& program);

private:
    std::array<uint8_t, 16> m_textDigest{};
    bool m_textDigestKept = false;
};

} // namespace Helium
