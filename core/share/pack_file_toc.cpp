#include "core/share/pack_file_toc.h"

void PackFileTOC::forEach(
    const std::function<bool(const KString& name, std::pair<int32_t, int32_t> location)>& visit) const
{
    for (PackFile::TocIterator it(m_image), end; it != end; it.next()) {
        if (!visit(it.name(), it.location()))
            return;
    }
}

std::pair<int32_t, int32_t> PackFileTOC::location(const KString& name) const
{
    return PackFile::tocLocation(m_image, name);
}

KString PackFileTOC::digest(const KString& name) const
{
    return PackFile::tocDigest(m_image, name);
}
