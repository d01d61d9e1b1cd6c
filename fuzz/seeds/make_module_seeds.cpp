// Writes the vm_module corpus: make_module_seeds <corpus folder> <fixtures
// folder>. Each seed is a fixture compiled by this build's compiler in a
// process linked as the target is (so the module links the target's native
// tables), its code in the portable form (support/portable_code.h). Run by
// hand when the module format changes; the results are kept in
// fuzz/corpus/vm_module/.

#include "app/tests/support/project_runner.h"
#include "support/portable_code.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_module_seeds <corpus folder> <fixtures folder>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(argv[1]) / "vm_module";
    fs::create_directories(folder);
    static const char* const names[] = {"aliases", "args_named", "await_delay", "bundle", "changed_once",
        "closure_cycle", "construct", "deep", "device_values", "else_if_ladder", "error_channel", "focus_start",
        "forever", "hello", "json_stringify_astral", "json_to_dictionary", "module_travel", "props_value_types",
        "range_ops", "recursion", "regex_conditions", "scopes", "state_texts", "task_wait", "text_of_containers",
        "transforms", "tree"};
    int failed = 0;
    for (const char* name : names) {
        const fs::path main = fs::path(argv[2]) / "run" / name / "App.kivo";
        const KString image = KivoTest::compileProject(KString(main.string().c_str()), stderr);
        if (image.isEmpty()) {
            std::fprintf(stderr, "make_module_seeds: %s does not compile\n", main.string().c_str());
            ++failed;
            continue;
        }
        std::string bytes(image.constData(), static_cast<size_t>(image.size()));
        KivoFuzz::toPortableCode(bytes);
        std::ofstream(folder / (std::string(name) + ".module"), std::ios::binary) << bytes;
    }
    return failed ? 1 : 0;
}
