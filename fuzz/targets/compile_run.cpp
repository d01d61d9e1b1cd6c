// Source text compiled with the whole pipeline as a one-file project and, when
// it compiles, run headless with a limit of 250 ms: the compiler and the run
// time meet programs nobody wrote on purpose.

#include "support/fuzz_support.h"
#include "support/project_fuzz.h"

#include <string>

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
    const std::string source(reinterpret_cast<const char*>(data), size);
    const KString main = KivoFuzz::writeProject(KivoFuzz::scratchProject(), {{"App.kivo", source}});
    const KString image = KivoTest::compileProject(main, KivoFuzz::quietRunner());
    if (!image.isEmpty())
        KivoFuzz::runQuietly(image, 250);
    return 0;
}
