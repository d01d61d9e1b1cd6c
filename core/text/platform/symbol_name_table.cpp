/*
 * Finds symbols by name, gives layer kinds their colours and hands the symbol tables to the
 * built-in drive. The KString and KStringRef searches share one template that compares 16-bit
 * units with 8-bit names, while the C string search compares bytes. Each search is a linear scan,
 * so its cost grows with the table. Installation copies the rows into vectors that outlive static
 * destruction, because the drive receives pointers into them.
 */
#include "core/text/platform/symbol_name_table.h"

#include "core/fs/builtin_drive_tables.h"
#include "core/memory/never_destroyed.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

template <class Units>
const SymbolName* findUnits(const SymbolNameTable& table, int64_t length, Units unitAt)
{
    for (int64_t i = 0; i < table.count; ++i) {
        const SymbolName& row = table.rows[i];
        if (row.length != length)
            continue;
        int64_t j = 0;
        // The cast through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would widen it
        // to 0xFFE9 and miss the match.
        while (j < length && char16_t(static_cast<unsigned char>(row.name[j])) == unitAt(j))
            ++j;
        if (j == length)
            return &row;
    }
    return nullptr;
}

} // namespace

const SymbolName* SymbolNameTable::find(const KString& name) const
{
    return findUnits(*this, name.length(), [&](int64_t i) { return char16_t(name.at(int(i)).ucs); });
}

const SymbolName* SymbolNameTable::find(const KStringRef& name) const
{
    return findUnits(*this, name.length(), [&](int64_t i) { return char16_t(name.at(int(i)).ucs); });
}

const SymbolName* SymbolNameTable::find(const char* name, int32_t length) const
{
    if (!name)
        return nullptr;
    // Only a negative length runs strlen; zero is taken as given and can match only a row of
    // length zero.
    const int64_t n = length < 0 ? int64_t(std::strlen(name)) : length;
    for (int64_t i = 0; i < count; ++i)
        if (rows[i].length == n && std::memcmp(rows[i].name, name, size_t(n)) == 0)
            return &rows[i];
    return nullptr;
}

Color symbolLayerColor(int32_t kind)
{
    // The index is the kind. Entry 0 is null because kind 0 returns black before the lookup, and
    // the bound of 11 below must follow the array's size.
    static const char* const names[] = {nullptr, "Apple.$ControlAccent", "Apple.Label", "Apple.Blue", "Apple.Green",
        "Apple.Indigo", "Apple.Orange", "Apple.Red", "Apple.Teal", "Apple.Yellow", "Apple.Blue", "white"};
    if (kind == 0)
        return Color(0xff000000u);
    if (kind < 0 || kind > 11)
        return Color(0);
    return Color::parse(names[kind]);
}

namespace {

std::vector<SymbolTableEntry> driveRows(const SymbolNameTable& table)
{
    std::vector<SymbolTableEntry> rows;
    rows.reserve(size_t(table.count));
    for (int64_t i = 0; i < table.count; ++i) {
        const SymbolName& row = table.rows[i];
        rows.push_back({row.name, int32_t(row.length), int32_t(row.codePoint), row.layers});
    }
    return rows;
}

} // namespace

void installSymbolTablesInBuiltinDrive()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: the drive may read them from any thread until exit.
        static KNeverDestroyed<std::vector<SymbolTableEntry>> apple(driveRows(AppleSymbolNames));
        static KNeverDestroyed<std::vector<SymbolTableEntry>> icons(driveRows(MaterialDesignIconNames));
        static KNeverDestroyed<std::vector<SymbolTableEntry>> symbols(driveRows(MaterialIconNames));
        // The order is Apple, Material Design Icons, Material Icons; all three arguments have one
        // type, so the compiler would not notice a swap.
        setSymbolTables(SymbolTable{apple->data(), int(apple->size())}, SymbolTable{icons->data(), int(icons->size())},
            SymbolTable{symbols->data(), int(symbols->size())});
    });
}
