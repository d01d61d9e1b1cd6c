// ".strings" tables, read by the component language's lexer as the
// compiler registers it; the first byte picks one file or a set of tables
// (Localisation::buildFromStrings) split at NUL bytes.

#include "compiler/parser/script_tokenizer.h"
#include "core/json/json_value.h"
#include "core/localisation/localisation.h"
#include "support/fuzz_support.h"

#include <map>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    Silver::registerScriptTokenizer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0) {
        std::map<KString, KString> entries;
        (void)parseStringsFile(KivoFuzz::utf8(data + 1, size - 1), entries);
        return 0;
    }
    // Files named by the table and language they stand for, in turn.
    static const char* const names[] = {"Localizable.strings", "Localizable.fr.strings", "Menu.de.strings",
        "Localizable.fr.extra.strings", "Menu.strings"};
    std::vector<std::pair<KString, KString>> files;
    size_t start = 1;
    for (size_t i = 1; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            files.emplace_back(KString(names[files.size() % 5]), KivoFuzz::utf8(data + start, i - start));
            start = i + 1;
        }
    }
    Localisation localisation;
    localisation.buildFromStrings(files);
    KivoFuzz::check(JsonValue::tryParse(localisation.json()).ok(), "the tables' JSON parses");
    // The tables' JSON read back, and lookups through them.
    Localisation copy;
    copy.setJson(localisation.json());
    for (const KString& language : copy.availableLanguages()) {
        copy.setLanguage(language);
        (void)copy.translate(KString("hello"));
        (void)copy.translate(KString("open"), KString("Menu"));
    }
    return 0;
}
