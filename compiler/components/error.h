#pragma once

#include "compiler/ast/source_location.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

namespace Silver::AST {
class Node;
}

namespace Helium {

// One diagnostic of a compilation: where (file path and source location) and
// what. A message starting "placeholder:" is a warning (severity 1) stored
// without that prefix; every other message is an error (severity 0).
class Error {
public:
    struct Correction {
        uint32_t offset = 0;
        uint32_t length = 0;
        KString replacement;
    };

    Error() = default;
    // A line or column of -1 is unknown.
    Error(const KString& file, uint32_t offset, uint32_t length, int line, int column, const KString& message);
    Error(const KString& file, const Silver::SourceLocation& location, const KString& message);
    // At the node's first location.
    static Error atNode(const KString& file, const Silver::AST::Node* node, const KString& message);

    const KString& file() const { return m_file; }
    int line() const { return m_line; }
    int column() const { return m_column; }
    uint32_t offset() const { return m_offset; }
    uint32_t length() const { return m_length; }
    const KString& message() const { return m_message; }
    int severity() const { return m_severity; }
    void setSeverity(int severity) { m_severity = severity; }
    void setMessage(const KString& message);
    void addCorrection(uint32_t offset, uint32_t length, const KString& replacement);
    const std::vector<Correction>& corrections() const { return m_corrections; }

    // file ":" line ":" column ":" message
    KString toString() const;

private:
    KString m_file;
    KString m_message;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
    int m_line = -1;
    int m_column = -1;
    int m_severity = 0;
    std::vector<Correction> m_corrections;
};

using ErrorList = std::vector<Error>;

} // namespace Helium
