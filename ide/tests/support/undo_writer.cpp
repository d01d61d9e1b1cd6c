// Stores records through the undo database until it is killed or has stored
// COUNT of them: undo_writer PROJECT FIRST COUNT. After each store returns it
// writes the record's index (4 bytes, native order) to standard output, so a
// test that kills it knows which records were acknowledged. The database is
// the one of $XDG_DATA_HOME.

#include "support/undo_writer.h"
#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "ide/project/editing/undo_db.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

class NamedDrive : public FS::Drive {
public:
    explicit NamedDrive(const KString& name) : m_name(name) { }
    KString root() override { return m_name; }

private:
    KString m_name;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: undo_writer PROJECT FIRST COUNT\n");
        return 2;
    }
    auto* drive = new NamedDrive(KString::fromUtf8(std::string(argv[1])));
    const uint32_t first = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint32_t count = uint32_t(std::strtoul(argv[3], nullptr, 10));
    KivoUndoDB db;
    if (!db.isOpen())
        return 1;
    for (uint32_t i = first; i < first + count; ++i) {
        const std::string bytes = UndoWriter::record(i);
        const FS::Path path(drive, KString(UndoWriter::fileName(i).c_str()));
        if (!db.store(path, KString(bytes.data(), int(bytes.size()))))
            return 1;
        if (::write(1, &i, sizeof i) != sizeof i)
            return 1;
    }
    drive->release();
    return 0;
}
