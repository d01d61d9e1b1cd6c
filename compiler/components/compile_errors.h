#pragma once

#include "compiler/common/error.h"
#include "core/string/kstring.h"

#include <cstdint>

namespace Silver::AST {
class Node;
}

namespace Helium {

namespace IR {
class Object;
}

// The error list of a compile, the errors an option discarded, and the
// diagnostic constructors the passes share. Part of Helium::Compiler, which
// fills and finishes the list (Compiler::finishErrors).
class CompileErrors {
public:
    // Errors.
    bool hasErrors() const { return !m_errors.empty(); }
    const ErrorList& errors() const { return m_errors; }
    ErrorList& errors() { return m_errors; }
    void addError(const Error& error) { m_errors.push_back(error); }
    // "Errors:" and one line per error (four spaces, its text form) through
    // KDebug; nothing for an empty list; errors of severity 3 are left out.
    void printErrors() const;
    // The stable order of a compilation's errors: by file path, then line.
    static void sortErrors(ErrorList& errors);

    // Diagnostic constructors.
    static Error errorAtSpan(const KString& file, uint64_t lineColumn, uint64_t offset, const KString& message);
    static Error errorAtNode(const KString& file, const Silver::AST::Node* node, const KString& message);
    // At the location of an IR record (its line and column).
    static Error errorAtRecord(const KString& file, const IR::Object* record, const KString& message);

    const ErrorList& discardedErrors() const { return m_discardedErrors; }

protected:
    ErrorList m_errors;
    ErrorList m_discardedErrors;
};

} // namespace Helium
