/*
 * Implements the diagnostic handle as a copy-on-write pointer to a reference-counted record.
 * Copying a handle raises the count, and readers use the record or fall back to defaults when the
 * pointer is null. Changes go through write, which hands back a record owned by this handle alone,
 * and release drops references. The count is atomic, but a single handle has no locking of its
 * own.
 */
#include "compiler/common/error.h"

#include "compiler/ast/ast.h"
#include "compiler/common/source_range.h"
#include "compiler/parser/parse_context.h"

#include <atomic>
#include <ostream>

namespace Helium {

namespace {

constexpr const char* PlaceholderPrefix = "placeholder:";
// Must equal the length of the prefix above, since setMessage cuts this many characters.
constexpr int PlaceholderPrefixLength = 12;

} // namespace

struct Error::Record {
    std::atomic<int32_t> references{1};
    KString file;
    int32_t severity = 0;
    KString message;
    int32_t line = -1;
    int32_t column = -1;
    int32_t offset = -1;
    uint32_t length = 0;
    std::vector<Error> notes;
    Fix fix;
    std::vector<Correction> corrections;

    Record() = default;
    // The count is not copied: the new record starts at 1, for the one handle that asked for it.
    // Notes are copied as handles, so their records stay shared.
    Record(const Record& other)
        : file(other.file), severity(other.severity), message(other.message), line(other.line), column(other.column),
          offset(other.offset), length(other.length), notes(other.notes), fix(other.fix), corrections(other.corrections)
    {
    }
};

namespace {

const KString& emptyText()
{
    static const KString text;
    return text;
}

const std::vector<Error::Correction>& noCorrections()
{
    static const std::vector<Error::Correction> none;
    return none;
}

} // namespace

Error::Error(const Error& other) : m_record(other.m_record)
{
    if (m_record)
        m_record->references.fetch_add(1, std::memory_order_relaxed);
}

Error& Error::operator=(const Error& other)
{
    // The new reference is taken before the old one is dropped. In a self-assignment with a count
    // of 1, releasing first would delete the record that is about to be kept.
    if (other.m_record)
        other.m_record->references.fetch_add(1, std::memory_order_relaxed);
    release();
    m_record = other.m_record;
    return *this;
}

Error& Error::operator=(Error&& other) noexcept
{
    // release nulls m_record, so without this test a self-move would lose the record.
    if (this != &other) {
        release();
        m_record = other.m_record;
        other.m_record = nullptr;
    }
    return *this;
}

Error::~Error()
{
    release();
}

void Error::release()
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last handle.
    if (m_record && m_record->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_record;
    m_record = nullptr;
}

// Returns a record that may be changed: a null handle gets a new one, a sole owner keeps its own,
// and a shared one is cloned. From a count of 3, this handle leaves with a copy at 1 and the
// others stay at 2.
Error::Record* Error::write()
{
    if (!m_record) {
        m_record = new Record;
    } else if (m_record->references.load(std::memory_order_acquire) != 1) {
        // Cloned before release, which clears m_record and may drop the last reference if the
        // other handles went away meanwhile.
        Record* copy = new Record(*m_record);
        release();
        m_record = copy;
    }
    return m_record;
}

Error::Error(const KString& file, uint32_t offset, uint32_t length, int line, int column, const KString& message)
{
    Record* record = write();
    record->file = file;
    record->offset = int32_t(offset);
    record->length = length;
    record->line = line;
    record->column = column;
    setMessage(message);
}

Error::Error(const KString& file, const Silver::SourceLocation& location, const KString& message)
    : Error(file, location.offset, location.length, int(location.startLine), int(location.startColumn), message)
{
}

Error::Error(const KString& file, const IR::SourceRange& range, const KString& message)
    : Error(file, uint32_t(range.offset), uint32_t(range.length), range.startLine, range.startColumn, message)
{
}

Error Error::fromDiagnostic(const KString& file, const Silver::DiagnosticMessage& diagnostic)
{
    Error error;
    Record* record = error.write();
    record->file = file;
    // Stored without setMessage, so a placeholder prefix would stay in the text; severity comes
    // from the diagnostic's kind instead.
    record->message = diagnostic.message;
    record->offset = int32_t(diagnostic.location.offset);
    record->length = diagnostic.location.length;
    record->line = int32_t(diagnostic.location.startLine);
    record->column = int32_t(diagnostic.location.startColumn);
    record->severity = diagnostic.kind == Silver::DiagnosticMessage::Warning ? 1 : 0;
    return error;
}

Error Error::atNode(const KString& file, const Silver::AST::Node* node, const KString& message)
{
    if (!node)
        return Error(file, 0, 0, -1, -1, message);
    return Error(file, node->firstLocation(), message);
}

const KString& Error::file() const
{
    return m_record ? m_record->file : emptyText();
}

int Error::line() const
{
    return m_record ? m_record->line : -1;
}

int Error::column() const
{
    return m_record ? m_record->column : -1;
}

int Error::offset() const
{
    return m_record ? m_record->offset : -1;
}

uint32_t Error::length() const
{
    return m_record ? m_record->length : 0;
}

const KString& Error::message() const
{
    return m_record ? m_record->message : emptyText();
}

int Error::severity() const
{
    return m_record ? m_record->severity : 0;
}

Error::Fix Error::fix() const
{
    return m_record ? m_record->fix : Fix();
}

bool Error::hasFix() const
{
    // A zero length with text still counts as a fix, as does a length with empty text; only when
    // both are empty is there none.
    return m_record && (m_record->fix.length != 0 || !m_record->fix.text.isEmpty());
}

std::vector<Error> Error::notes() const
{
    return m_record ? m_record->notes : std::vector<Error>();
}

bool Error::hasNotes() const
{
    return m_record && !m_record->notes.empty();
}

// The reference may point into the record, so don't keep it once this handle is written to,
// reassigned or destroyed.
const std::vector<Error::Correction>& Error::corrections() const
{
    return m_record ? m_record->corrections : noCorrections();
}

void Error::setFile(const KString& file)
{
    // An equal value returns before write, so a shared record is not cloned for nothing; the other
    // comparing setters do the same. A null handle goes on to write even for a default value.
    if (m_record && m_record->file == file)
        return;
    write()->file = file;
}

void Error::setSeverity(int severity)
{
    if (m_record && m_record->severity == severity)
        return;
    write()->severity = severity;
}

void Error::setMessage(const KString& message)
{
    // "placeholder:Unused" is stored as "Unused" with severity 1. Any other text sets severity to
    // 0, even if it was 1 before.
    if (message.startsWith(KString::fromLiteral(PlaceholderPrefix))) {
        const KString text = message.mid(PlaceholderPrefixLength);
        if (!m_record || m_record->message != text)
            write()->message = text;
        setSeverity(1);
    } else {
        if (!m_record || m_record->message != message)
            write()->message = message;
        setSeverity(0);
    }
}

void Error::setLine(int line)
{
    if (m_record && m_record->line == line)
        return;
    write()->line = line;
}

void Error::setColumn(int column)
{
    if (m_record && m_record->column == column)
        return;
    write()->column = column;
}

void Error::setOffset(int offset)
{
    if (m_record && m_record->offset == offset)
        return;
    write()->offset = offset;
}

void Error::setFix(int32_t offset, int32_t length, const KString& text)
{
    write()->fix = Fix{offset, length, text};
}

void Error::addNote(const Error& note)
{
    write()->notes.push_back(note);
}

void Error::setNotes(const std::vector<Error>& notes)
{
    write()->notes = notes;
}

void Error::addCorrection(uint32_t offset, uint32_t length, const KString& replacement)
{
    write()->corrections.push_back({offset, length, replacement});
}

KString Error::toString() const
{
    // A null handle gives ":-1:-1:".
    KString text = file();
    text += ':';
    text += KString::number(line());
    text += ':';
    text += KString::number(column());
    text += ':';
    text += message();
    return text;
}

std::ostream& operator<<(std::ostream& stream, const Error& error)
{
    return stream << error.toString();
}

std::ostream& operator<<(std::ostream& stream, const ErrorList& errors)
{
    for (const Error& error : errors)
        stream << error << '\n';
    return stream;
}

} // namespace Helium
