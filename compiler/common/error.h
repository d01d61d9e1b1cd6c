#pragma once

#include "compiler/ast/source_location.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Silver {
struct DiagnosticMessage;
}
namespace Silver::AST {
class Node;
class UiQualifiedId;
} // namespace Silver::AST

namespace Helium {

namespace IR {
struct SourceRange;
}

struct SourceSpan {
    int32_t offset = 0;
    int32_t length = 0;
};

// One diagnostic of a compilation: a handle to an implicitly shared record,
// copied on the first write through a shared handle. A null handle reads as
// the defaults (line, column and offset -1). A message starting
// "placeholder:" given to a constructor is a warning (severity 1) stored
// without that prefix.
class Error {
public:
    struct Correction {
        uint32_t offset = 0;
        uint32_t length = 0;
        KString replacement;
    };
    struct Fix {
        int32_t offset = 0;
        int32_t length = 0;
        KString text;
    };

    Error() = default;
    Error(const Error& other);
    Error& operator=(const Error& other);
    Error(Error&& other) noexcept : m_record(other.m_record) { other.m_record = nullptr; }
    Error& operator=(Error&& other) noexcept;
    ~Error();

    // A line or column of -1 is unknown.
    Error(const KString& file, uint32_t offset, uint32_t length, int line, int column, const KString& message);
    Error(const KString& file, const Silver::SourceLocation& location, const KString& message);
    Error(const KString& file, const IR::SourceRange& range, const KString& message);
    static Error fromDiagnostic(const KString& file, const Silver::DiagnosticMessage& diagnostic);
    // At the node's first token (an empty file when none is given).
    static Error atNode(const KString& file, const Silver::AST::Node* node, const KString& message);
    static Error atNode(const Silver::AST::Node* node, const KString& message)
    {
        return atNode(KString(), node, message);
    }

    const KString& file() const;
    int line() const;
    int column() const;
    int offset() const;
    uint32_t length() const;
    const KString& message() const;
    int severity() const;
    Fix fix() const;
    bool hasFix() const;
    std::vector<Error> notes() const;
    bool hasNotes() const;
    const std::vector<Correction>& corrections() const;

    void setFile(const KString& file);
    void setSeverity(int severity);
    // Applies the "placeholder:" rule (and sets the severity it implies).
    void setMessage(const KString& message);
    void setLine(int line);
    void setColumn(int column);
    void setOffset(int offset);
    void setFix(int32_t offset, int32_t length, const KString& text);
    void setFix(const SourceSpan& span, const KString& text) { setFix(span.offset, span.length, text); }
    void setFix(const Fix& fix) { setFix(fix.offset, fix.length, fix.text); }
    void addNote(const Error& note);
    void setNotes(const std::vector<Error>& notes);
    void addCorrection(uint32_t offset, uint32_t length, const KString& replacement);

    // Whether two handles share one record (tests).
    bool sharesRecordWith(const Error& other) const { return m_record && m_record == other.m_record; }

    // file ":" line ":" column ":" message
    KString toString() const;

private:
    struct Record;
    Record* write();
    void release();

    Record* m_record = nullptr;
};

using ErrorList = std::vector<Error>;

std::ostream& operator<<(std::ostream& stream, const Error& error);
std::ostream& operator<<(std::ostream& stream, const ErrorList& errors);

} // namespace Helium
