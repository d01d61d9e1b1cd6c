// Compiled modules, as the compiler writes them and then changed: loaded
// through KivoModule::tryCreate, the root context made and the program run
// headless with a limit of 250 ms, in a process that compiles nothing. The
// link record (what the module links, bytes 44-47) is set to this process's
// before the load, so that changed inputs reach past that check into the
// images, the handle and binding words and the bytecode. The corpus keeps
// opcode numbers where instructions hold handler words
// (support/portable_code.h); they become this build's words first.

#include "support/fuzz_support.h"
#include "support/portable_code.h"
#include "support/project_fuzz.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/link_record.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    KivoFuzz::quietRunner();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    std::string image(reinterpret_cast<const char*>(data), size);
    if (image.size() >= FrozenImageWriter::HeaderSize) {
        const uint32_t digest = LinkRecord::digest();
        std::memcpy(image.data() + FrozenImageWriter::LinkDigestOffset, &digest, 4);
    }
    KivoFuzz::fromPortableCode(image);
    KivoFuzz::runQuietly(KString(image.data(), static_cast<int>(image.size())), 250);
    return 0;
}
