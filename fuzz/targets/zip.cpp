// Zip archives given as bytes, unpacked into a temporary folder. Whatever the
// archive names, nothing may land outside the destination folder.

#include "core/file/kzip.h"
#include "support/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// <tmp>/kivo-fuzz-zip-XXXXXX: the destination "out" and nothing else.
std::string root;

// Registered with atexit after the static string root was constructed, so it runs before that
// string is destroyed and can still read the path.
void removeRoot()
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
    // place, so pattern names the real folder only after the call.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern.data()))
        KivoFuzz::fail("cannot make a temporary folder");
    root = pattern;
    std::atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string out = root + "/out";
    (void)KZip::tryExtractData(KivoFuzz::bytes(data, size), KString::fromUtf8(out), KString("content"));
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        if (entry.path().filename() != "out") {
            std::fprintf(stderr, "zip: %s was written outside the destination\n", entry.path().c_str());
            KivoFuzz::fail("an entry escaped the destination");
        }
    }
    // If nothing was extracted, out may not exist: the error_code form then gives an empty range
    // instead of throwing, and the loop is skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(out, error)) {
        if (entry.path().filename() != "content") {
            std::fprintf(stderr, "zip: %s was left beside the content\n", entry.path().c_str());
            KivoFuzz::fail("a temporary file was left behind");
        }
    }
    // The folder root is shared by all inputs of the process, so out must go now, or its leftovers
    // would be counted against the next input.
    fs::remove_all(out, error);
    return 0;
}
