/*
 * Checks the byte records that the compiler writes into its image for enumerations, and the errors
 * it reports while doing so. A helper parses a small source, runs the compiler over the resulting
 * unit, then walks the parsed tree for declarations and copies their records out of the image for
 * comparison with literals. As the table shows, a badly formed name or a repeated case is reported
 * but does not stop the record from being written.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/source_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Built {
    std::string record; // the record's bytes
    // Errors of the whole unit, stored in the first entry only.
    std::vector<std::string> errors;
};

// Builds the enumerations of App.kivo and reads back each record in source
// order of the declarations it finds.
std::vector<Built> buildEnums(const std::string& text, const KString& prefix = KString())
{
    Helium::Compiler compiler;
    compiler.setNamePrefix(prefix);
    Helium::IrProgramBuilder parser;
    // Set before parsing so that names such as $Dollar and $a get through the parser and meet the
    // enum checks.
    parser.setFlags(Helium::IrProgramBuilder::DollarIdentifiers);
    Helium::SourceUnit* unit = parser.pool()->make<Helium::SourceUnit>(KString("/p/App.kivo"), KStringRef());
    unit->componentName = {KString("App")};
    parser.parse(KString::fromUtf8(text), KString("/p/App.kivo"), unit);
    unit->program = parser.program();
    EXPECT_TRUE(parser.errors().empty()) << parser.errors().front().toString().toStdString();
    compiler.buildEnums(unit);

    std::vector<const Helium::IR::DynamicEnum*> declarations;
    std::vector<const Helium::IR::Object*> pending(unit->program->roots.begin(), unit->program->roots.end());
    // The vector grows while it is walked, so the loop goes by index and reads the size again on
    // each pass; push_back may move the storage and would invalidate iterators.
    for (size_t i = 0; i < pending.size(); ++i) {
        for (const Helium::IR::DynamicEnum* e : pending[i]->enums)
            declarations.push_back(e);
        for (const Helium::IR::Object* child = pending[i]->firstChild; child; child = child->nextSibling)
            pending.push_back(child);
    }
    std::vector<Built> out;
    std::vector<std::string> errors;
    for (const Helium::Error& error : compiler.unitRecord(unit).errors)
        errors.push_back(error.toString().toStdString());
    for (const Helium::IR::DynamicEnum* declaration : declarations) {
        Built built;
        // A declaration without a record still gets an entry, with empty bytes, so the result
        // lines up with the declarations.
        if (const Helium::Compiler::EnumRecord* record = compiler.enumRecord(declaration)) {
            const char* base = compiler.image().image().constData() + record->position;
            // The name, the cases, and the empty name that ends the list.
            size_t end = 4 + std::char_traits<char>::length(base + 4) + 1;
            // Starting length at 1 lets the first pass run, and the step counts the NUL even for
            // the empty name that stops the loop. For App.E with case A, end goes from 10 to 12
            // past "A" and to 13 past the empty name.
            for (size_t length = 1; length != 0; end += length + 1)
                length = std::char_traits<char>::length(base + end);
            built.record.assign(base, end);
        }
        out.push_back(built);
    }
    if (!out.empty())
        out.front().errors = errors;
    return out;
}

// The bytes of a literal, its NULs included.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    // N counts the NUL that closes the literal, so one is taken off. The length is passed
    // explicitly because building from a bare pointer would stop at the first NUL, here the very
    // first byte.
    return std::string(text, N - 1);
}

} // namespace

TEST(EnumRecords, NamesCasesAndErrors)
{
    struct Case {
        const char* source;
        std::string record;
        std::vector<std::string> errors;
    };
    // Columns count from 1. A bad enum name is reported at the name, column 13, but a bad or
    // repeated case at its "case" keyword: 37 is the third one in the duplicate row. That row's
    // record keeps A once. A leading dollar sign is refused for an enum yet accepted for a case,
    // so only b is reported in the $a row.
    const Case cases[] = {
        {"Item { enum Color { case Red; case Green } }", bytes("\0\0\0\0App.Color\0Red\0Green\0\0"), {}},
        {"Item { enum Color { case A; case B; case A } }", bytes("\0\0\0\0App.Color\0A\0B\0\0"),
            {"/p/App.kivo:1:37:Duplicate name"}},
        {"Item { enum lower { case A } }", bytes("\0\0\0\0App.lower\0A\0\0"),
            {"/p/App.kivo:1:13:enum name must begin with an uppercase letter"}},
        {"Item { enum $Dollar { case A } }", bytes("\0\0\0\0App.$Dollar\0A\0\0"),
            {"/p/App.kivo:1:13:enum name must begin with an uppercase letter"}},
        {"Item { enum E { case $a; case b } }", bytes("\0\0\0\0App.E\0$a\0b\0\0"),
            {"/p/App.kivo:1:26:enum case must begin with an uppercase letter"}},
        {"Item { element Card { Item { enum Size { case S } } } }", bytes("\0\0\0\0App.Card.Size\0S\0\0"), {}},
    };
    for (const Case& c : cases) {
        const std::vector<Built> built = buildEnums(c.source);
        ASSERT_EQ(built.size(), 1u) << c.source;
        EXPECT_EQ(built[0].record, c.record) << c.source;
        EXPECT_EQ(built[0].errors, c.errors) << c.source;
    }
}

TEST(EnumRecords, PrefixAndEightBitNames)
{
    const std::vector<Built> prefixed = buildEnums("Item { enum E { case A } }", KString("Apple."));
    ASSERT_EQ(prefixed.size(), 1u);
    EXPECT_EQ(prefixed[0].record, bytes("\0\0\0\0Apple.App.E\0A\0\0"));

    // A code unit above 254 is stored as 255; one up to 254 as itself. The
    // lexer takes ASCII identifiers only, so the declaration is made by hand.
    Helium::Compiler compiler;
    Helium::IR::DynamicEnum declaration;
    declaration.name = KString::fromUtf8(std::string("E\xC4\x80"));
    declaration.cases = {KString::fromUtf8(std::string("A\xC4\x80")), KString::fromUtf8(std::string("B\xC3\xA9"))};
    // The record takes its name from this argument, already qualified, and is found again by the
    // address of the declaration.
    compiler.buildEnumRecord(&declaration, KString::fromUtf8(std::string("App.E\xC4\x80")));
    const Helium::Compiler::EnumRecord* record = compiler.enumRecord(&declaration);
    ASSERT_NE(record, nullptr);
    // The 18 bytes are 4 in front, 7 for the name, 3 for each case and 1 for the closing empty
    // name, NULs included. U+0100 becomes FF, while U+00E9, which is 233, stays E9.
    EXPECT_EQ(std::string(compiler.image().image().constData() + record->position, 18),
        bytes("\0\0\0\0App.E\xFF\0A\xFF\0B\xE9\0\0"));
    EXPECT_EQ(record->cases.size(), 2u);
}
