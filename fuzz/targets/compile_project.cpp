// Source text split into the files of a project and compiled as one: the
// main file first, then a new file at each marker line "--- Name.kivo" (a
// name of letters, digits and underscores; any other name is numbered).
// Components from other files, their imports and their faults meet the
// project loader and the compiler.

#include "support/fuzz_support.h"
#include "support/project_fuzz.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* Marker = "--- ";

std::string fileName(const std::string& line, size_t index)
{
    std::string name = line.substr(4);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    const std::string suffix = ".kivo";
    bool plain = name.size() > suffix.size() && name.size() <= 64 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    for (size_t i = 0; plain && i + suffix.size() < name.size(); ++i)
        plain = std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '_';
    return plain && name != "App.kivo" ? name : "File" + std::to_string(index) + ".kivo";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    KivoFuzz::quietRunner();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> files{{"App.kivo", {}}};
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(Marker, 0) == 0 && files.size() < 16) {
            std::string name = fileName(line, files.size());
            for (const auto& file : files) {
                if (file.first == name)
                    name = "File" + std::to_string(files.size()) + ".kivo";
            }
            files.emplace_back(name, std::string());
        } else {
            files.back().second += line;
            if (end < text.size())
                files.back().second += '\n';
        }
        at = end + 1;
    }
    const KString main = KivoFuzz::writeProject(KivoFuzz::scratchProject(), files);
    (void)KivoTest::compileProject(main, KivoFuzz::quietRunner());
    return 0;
}
