#pragma once

// The fixed tables behind Localisation's locale lookups.
namespace LocaleTable {

struct Row {
    const char* code;
    const char* name; // English display name, UTF-8
};

constexpr int RowCount = 904;
constexpr int CommonCount = 39;

const Row* rows();
const char* const* commonCodes();

} // namespace LocaleTable
