// kivo_viewer_pack <pack> <name>=<file>...: writes a pack of the named files,
// each record plain, so that the build can make the device's viewer pack
// without the environment program.
#include "core/file/kfile.h"
#include "core/fs/pack_file.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pack> <name>=<file>...\n", argv[0]);
        return 2;
    }
    PackFile pack;
    for (int i = 2; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals || equals == argv[i] || !equals[1]) {
            std::fprintf(stderr, "%s: not <name>=<file>: %s\n", argv[0], argv[i]);
            return 2;
        }
        const KString path = KString::fromUtf8(std::string(equals + 1));
        if (!KFile::exists(path)) {
            std::fprintf(stderr, "%s: no file %s\n", argv[0], equals + 1);
            return 1;
        }
        pack.appendData(
            KString::fromUtf8(std::string(argv[i], size_t(equals - argv[i]))), KFile::readFile(path), PackFile::Plain);
    }
    if (!KFile::writeFile(KString::fromUtf8(std::string(argv[1])), pack.image())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
