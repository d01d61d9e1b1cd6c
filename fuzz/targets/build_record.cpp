// Stored build records of the warm compile, read as `kivo -compile` reads
// them from the cache folder. The first byte picks the form: even, the bytes
// as they are; odd, the bytes with this build's identifier written in and
// the trailing digest made right, so the input reaches the checks of the
// fields behind them. A record read back is also stored whole, read in
// place and stored again with digests, stamps and its start changed by the
// input's bytes (a patch of the file, or the whole when the patch would be
// too large), which must read back as the changed record.

#include "compiler/cache/binary_cache.h"
#include "compiler/driver/warm_compile.h"
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The file the record's in-place read maps: one per process.
std::string g_recordFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivo-fuzz-record.XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
        ::close(fd);
        g_recordFile = pattern;
        std::atexit([] { ::unlink(g_recordFile.c_str()); });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string id = Helium::binaryCacheBuildId().toStdString();
    // "KBLD", the version, the identifier's length, the identifier.
    if ((data[0] & 1) && bytes.size() >= 12 + id.size() + 16) {
        bytes.replace(12, id.size(), id);
        const Helium::SegmentDigest digest =
            Helium::storedSegmentDigestOf(std::string_view(bytes).substr(0, bytes.size() - 16));
        bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(digest.data()), 16);
    }
    std::optional<Helium::BuildRecord> record = Helium::decodeBuildRecord(bytes, "fuzz");
    // Read in place from a file, the same bytes give the same record or the
    // same refusal (written whole, then renamed over the file the last read
    // mapped, as the cache replaces its files).
    if (!g_recordFile.empty()) {
        const std::string next = g_recordFile + ".next";
        if (std::FILE* out = std::fopen(next.c_str(), "wb")) {
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            if (std::fclose(out) == 0 && written && std::rename(next.c_str(), g_recordFile.c_str()) == 0) {
                const std::optional<Helium::BuildRecord> mapped =
                    Helium::readBuildRecord(KString::fromUtf8(g_recordFile));
                if (bool(mapped) != bool(record) ||
                    (mapped && Helium::encodeBuildRecord(*mapped) != Helium::encodeBuildRecord(*record)))
                    __builtin_trap();
            }
        }
    }
    if (!record)
        return 0;
    // A record read back is written again to bytes that read back to the
    // same bytes (texts that were not UTF-8 come back as the decoder made
    // them, so the first writing may differ from the input).
    const std::string again = Helium::encodeBuildRecord(*record);
    const std::optional<Helium::BuildRecord> reread = Helium::decodeBuildRecord(again, "fuzz");
    if (!reread || Helium::encodeBuildRecord(*reread) != again)
        __builtin_trap();
    // The plan against its own files and the closure over every compound
    // stay inside the record.
    for (const Helium::BuildRecord::File& file : record->files) {
        if (record->file(file.path) == nullptr)
            __builtin_trap();
    }
    const Helium::WarmPlan plan =
        Helium::planWarmCompile(*record, record->files, record->mainPath, record->linkDigest, record->extraUnits);
    if (plan.dirty.size() > record->compounds.size() || !plan.added.empty() || !plan.removed.empty())
        __builtin_trap();
    std::vector<KString> all;
    for (const Helium::BuildRecord::Compound& compound : record->compounds)
        all.push_back(compound.name);
    const std::vector<KString> closure = Helium::recompileClosure(*record, all, [](const KString&) { return true; });
    if (closure.size() != all.size())
        __builtin_trap();
    if (!g_recordFile.empty()) {
        const KString path = KString::fromUtf8(g_recordFile);
        Helium::StoredRecordForm form;
        std::optional<Helium::BuildRecord> stored;
        if (Helium::storeBuildRecord(path, *record))
            stored = Helium::readBuildRecord(path, &form);
        if (stored) {
            // What a patch holds, changed at places the input's bytes pick.
            for (size_t i = 1; i + 1 < size && i < 64; i += 2) {
                const uint8_t place = data[i], value = data[i + 1];
                switch (place % 5) {
                case 0:
                    stored->startedNs += value;
                    break;
                case 1:
                    if (!stored->files.empty())
                        stored->files[place % stored->files.size()].textDigest[value % 16] ^= 1;
                    break;
                case 2:
                    if (!stored->compounds.empty())
                        stored->compounds[place % stored->compounds.size()].output[value % 16] ^= 1;
                    break;
                case 3:
                    if (!stored->questions.empty()) {
                        Helium::CompileInputs::Entry& entry = stored->questions[place % stored->questions.size()];
                        entry.digest = std::string(value % 40, char(value));
                        if (value & 1)
                            entry.stamp.reset();
                        else
                            entry.stamp = FS::FileStamp{value, value, value, value, value};
                    }
                    break;
                default:
                    stored->moduleSegment.append(value % 8, char(value));
                    break;
                }
            }
            bool patched = false;
            if (Helium::storeBuildRecord(path, *stored, &form, &patched)) {
                const std::optional<Helium::BuildRecord> back = Helium::readBuildRecord(path);
                if (!back || Helium::encodeBuildRecord(*back) != Helium::encodeBuildRecord(*stored))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
