// Build step: writes the symbol name tables from the icon fonts' own
// code-point lists and from the reviewed Apple symbol map.
//
// symbol_tables <out.cpp> <Material Icons scss map> <Material Icons font>
//     <Material Design Icons scss map> <Material Design Icons font>
//     <apple_symbol_names.txt>
//
// The scss lists hold lines of the form `"name": hex,`. Names are kept in the
// lists' order (both are sorted by name); a code point that an earlier name
// already holds is left out, so that names and code points are unique, and so
// is one that the font has no glyph for.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns two icon lists and a symbol map into one generated C++ source with three name tables and a
// lookup function. readScssMap parses a list and filters it against its font; main runs it for
// Material Icons first, because the Apple map's targets are resolved through the names collected
// there. Apple symbols get code points of their own, counted up from 0x100000, and a parallel
// array leads from those to the Material Icons glyphs. The text is built in memory and the output
// file is opened only once all input has been accepted, so bad input leaves an earlier output
// untouched.
struct Row {
    std::string name;
    unsigned long codePoint = 0;
};

bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return true;
}

bool isHex(const std::string& s)
{
    // Six digits are enough for the highest code point, 10ffff, and keep the later std::stoul from
    // overflowing.
    if (s.empty() || s.size() > 6)
        return false;
    // The cast matters: isxdigit is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Reads `"name": hex` entries; returns false when the file cannot be read.
bool readScssMap(const std::string& path, FT_Face font, std::vector<Row>& rows, int& dropped,
    std::map<std::string, unsigned long>* allNames = nullptr)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines))
        return false;
    std::set<std::string> names;
    std::set<unsigned long> codePoints;
    // Lines that do not fit the pattern are passed over silently and do not count as dropped. From
    // `"home": e88a,` the quotes give home, and the text between the colon and the comma gives
    // 0xe88a.
    for (const std::string& line : lines) {
        size_t open = line.find('"');
        if (open == std::string::npos)
            continue;
        size_t close = line.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        size_t colon = line.find(':', close);
        if (colon == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        if (start == std::string::npos)
            continue;
        // A carriage return also ends the number, so lists with CRLF line ends parse the same.
        // Without any separator the number runs to the end of the line.
        size_t end = line.find_first_of(", \t\r", start);
        std::string hex = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!isHex(hex))
            continue;
        Row row{line.substr(open + 1, close - open - 1), std::stoul(hex, nullptr, 16)};
        // Six hex digits can still exceed Unicode, as ffffff does, hence the range check. A name
        // that already has a row keeps its first code point, and the repeat is not counted as
        // dropped.
        if (row.name.empty() || row.codePoint >= 0x110000 || names.count(row.name))
            continue;
        // Recorded before the filter below, so the map also holds aliases and names without a
        // glyph. Whoever looks a name up here has to check for the glyph again, as main does.
        if (allNames)
            allNames->emplace(row.name, row.codePoint);
        // The insert is both the duplicate test and the claim on the code point. It runs only when
        // the font has a glyph, since FT_Get_Char_Index returns 0 for none. If two names share
        // e88a, the first gets the row and the second adds one to dropped.
        if (!FT_Get_Char_Index(font, FT_ULong(row.codePoint)) || !codePoints.insert(row.codePoint).second) {
            ++dropped;
            continue;
        }
        names.insert(row.name);
        rows.push_back(row);
    }
    return true;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void writeRows(std::ostringstream& out, const char* array, const std::vector<Row>& rows)
{
    // The length is that of the name itself, without the escapes quoted adds: a"b is written with
    // length 3. std::hex stays in force until changed, so std::dec has to follow each code point
    // or the next row's length would come out in hex.
    out << "const SymbolName " << array << "[] = {\n";
    for (const Row& row : rows)
        out << "    {" << quoted(row.name) << ", " << row.name.size() << ", 0x" << std::hex << row.codePoint << std::dec
            << ", nullptr},\n";
    out << "};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr,
            "usage: symbol_tables <out.cpp> <material icons scss> <material icons font> <material "
            "design icons scss> <material design icons font> <apple symbol map>\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face materialFont = nullptr, materialDesignFont = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[3], 0, &materialFont) != 0 ||
        FT_New_Face(library, argv[5], 0, &materialDesignFont) != 0) {
        std::fprintf(stderr, "symbol_tables: cannot open the icon fonts\n");
        return 1;
    }
    std::vector<Row> material, materialDesign;
    int materialDropped = 0, materialDesignDropped = 0;
    // Apple symbols may point at any Material Icons name, aliases too.
    std::map<std::string, unsigned long> materialByName;
    // An empty result is an error too, which catches a readable file that holds no usable entries.
    if (!readScssMap(argv[2], materialFont, material, materialDropped, &materialByName) || material.empty()) {
        std::fprintf(stderr, "symbol_tables: no code points in %s\n", argv[2]);
        return 1;
    }
    if (!readScssMap(argv[4], materialDesignFont, materialDesign, materialDesignDropped) || materialDesign.empty()) {
        std::fprintf(stderr, "symbol_tables: no code points in %s\n", argv[4]);
        return 1;
    }
    std::vector<std::string> lines;
    if (!readLines(argv[6], lines)) {
        std::fprintf(stderr, "symbol_tables: cannot read %s\n", argv[6]);
        return 1;
    }
    std::vector<Row> apple;
    std::vector<unsigned long> appleTargets;
    std::set<std::string> appleNames;
    int lineNumber = 0;
    for (const std::string& line : lines) {
        // Counted before blank and comment lines are skipped, so the number in the error message
        // matches the file.
        ++lineNumber;
        std::istringstream fields(line);
        std::string name, target, extra;
        if (!(fields >> name) || name[0] == '#')
            continue;
        auto it = materialByName.end();
        if (fields >> target)
            it = materialByName.find(target);
        // The order of the tests matters: the end check guards it->second, and the insert comes
        // last so that only an otherwise valid line claims its symbol name. A missing or unknown
        // target leaves the iterator at the end. Anything after the target is an error, a trailing
        // comment included.
        if (it == materialByName.end() || !FT_Get_Char_Index(materialFont, FT_ULong(it->second)) || (fields >> extra) ||
            !appleNames.insert(name).second) {
            std::fprintf(stderr, "%s:%d: a symbol name, then the name of a Material Icons glyph, once per symbol\n",
                argv[6], lineNumber);
            return 1;
        }
        // size() is taken before the push, so the first symbol gets 0x100000 and the second
        // 0x100001. Both vectors must grow together: entry k of appleTargets belongs to code point
        // 0x100000 + k.
        apple.push_back(Row{name, 0x100000ul + apple.size()});
        appleTargets.push_back(it->second);
    }

    std::ostringstream out;
    out << "// Written by tools/symbol_tables.cpp.\n#include \"core/text/platform/symbol_name_table.h\"\n\n"
        << "namespace {\n\n";
    writeRows(out, "kAppleRows", apple);
    writeRows(out, "kMaterialIconRows", material);
    writeRows(out, "kMaterialDesignIconRows", materialDesign);
    out << "const uint32_t kAppleTargets[] = {\n";
    for (unsigned long target : appleTargets)
        out << "    0x" << std::hex << target << std::dec << ",\n";
    // The emitted function undoes that numbering. With 3 symbols, 0x100002 gives k = 2 and its
    // target, while 0x100003 gives 0, the answer for any code point that is not an Apple symbol's.
    out << "};\n\n} // namespace\n\n"
        << "const SymbolNameTable AppleSymbolNames = {kAppleRows, " << apple.size() << "};\n"
        << "const SymbolNameTable MaterialIconNames = {kMaterialIconRows, " << material.size() << "};\n"
        << "const SymbolNameTable MaterialDesignIconNames = {kMaterialDesignIconRows, " << materialDesign.size()
        << "};\n\n"
        << "uint32_t appleSymbolMaterialCodePoint(uint32_t codePoint)\n{\n"
        << "    const uint32_t k = codePoint - 0x100000u;\n"
        << "    return codePoint >= 0x100000u && k < " << apple.size() << "u ? kAppleTargets[k] : 0;\n}\n";
    std::ofstream file(argv[1], std::ios::trunc);
    file << out.str();
    if (!file) {
        std::fprintf(stderr, "symbol_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("symbol_tables: %zu Apple symbols, %zu Material Icons (%d left out), %zu Material Design Icons (%d "
                "left out)\n",
        apple.size(), material.size(), materialDropped, materialDesign.size(), materialDesignDropped);
    // Faces go before the library, because FT_Done_FreeType also destroys the faces still open in
    // it.
    FT_Done_Face(materialFont);
    FT_Done_Face(materialDesignFont);
    FT_Done_FreeType(library);
    return 0;
}
