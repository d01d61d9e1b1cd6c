/*
 * Keeps the list as one vector of joined strings in memory. load fills it from the settings and
 * save writes it back; the methods in between change only the vector, so a change lasts only once
 * save has run. Each query splits the entries afresh, as no parsed form is kept.
 */
#include "ide/editor/quick_switch_recents.h"

#include "core/settings/ksettings.h"

#include <algorithm>
#include <set>

namespace {

const KString& storeKey()
{
    static const KString key = KString::fromLiteral("project/previous");
    return key;
}

} // namespace

QuickSwitchRecents::QuickSwitchRecents(std::vector<KString> entries) : m_entries(std::move(entries))
{
    // Only the total is enforced on a given list; a project's surplus goes when fileOpened next
    // runs for it.
    if (m_entries.size() > size_t(Total))
        m_entries.resize(size_t(Total));
}

std::pair<KString, KString> QuickSwitchRecents::split(const KString& entry)
{
    // The first colon counts, so a path may hold more of them: "p1:C:/a" gives "p1" and "C:/a".
    const int colon = entry.indexOf(KChar(':'));
    if (colon < 0)
        return {KString(), KString()};
    return {entry.left(colon), entry.mid(colon + 1)};
}

void QuickSwitchRecents::fileOpened(const KString& id, const KString& path)
{
    if (id.isEmpty() || path.isEmpty())
        return;
    KString entry = id;
    entry += KChar(':');
    entry += path;
    // Taken out before the insert, so a reopened file moves to the front without being listed
    // twice.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
    m_entries.insert(m_entries.begin(), entry);
    int ofProject = 0;
    for (size_t i = 0; i < m_entries.size();) {
        // The eleventh entry of the project is erased, and i stays because the next entry has slid
        // into its place.
        if (split(m_entries[i]).first == id && ++ofProject > PerProject) {
            m_entries.erase(m_entries.begin() + long(i));
            continue;
        }
        ++i;
    }
    if (m_entries.size() > size_t(Total))
        m_entries.resize(size_t(Total));
}

void QuickSwitchRecents::pathRenamed(const KString& from, const KString& to)
{
    for (size_t i = 0; i < m_entries.size();) {
        const KString& entry = m_entries[i];
        const int colon = entry.indexOf(KChar(':'));
        // With the length checked too, the whole path has to match: "a.c" does not match
        // "p1:src/a.c".
        if (colon < 0 || entry.length() != colon + 1 + from.length() || !entry.endsWith(from)) {
            ++i;
            continue;
        }
        KString candidate = entry.left(colon + 1);
        candidate += to;
        if (std::find(m_entries.begin(), m_entries.end(), candidate) != m_entries.end()) {
            m_entries.erase(m_entries.begin() + long(i));
            continue;
        }
        m_entries[i] = candidate;
        ++i;
    }
}

bool QuickSwitchRecents::keepProjects(const std::vector<KString>& ids)
{
    const size_t before = m_entries.size();
    // An entry without a colon has an empty id, so it goes as well unless ids holds an empty one.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [&](const KString& e) {
                            const KString id = split(e).first;
                            return std::find(ids.begin(), ids.end(), id) == ids.end();
                        }),
        m_entries.end());
    return m_entries.size() != before;
}

std::vector<KString> QuickSwitchRecents::projectIds() const
{
    std::vector<KString> out;
    for (const KString& e : m_entries) {
        if (e.indexOf(KChar(':')) < 0)
            continue;
        const KString id = split(e).first;
        if (std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    }
    return out;
}

std::vector<KString> QuickSwitchRecents::pathsOf(const KString& id) const
{
    std::vector<KString> out;
    for (const KString& e : m_entries) {
        const auto [entryId, path] = split(e);
        if (!id.isEmpty() && entryId == id && !path.isEmpty())
            out.push_back(path);
    }
    return out;
}

QuickSwitchRecents QuickSwitchRecents::load()
{
    KSettings settings;
    return QuickSwitchRecents(settings.stringListValue(storeKey()));
}

void QuickSwitchRecents::save() const
{
    KSettings settings;
    settings.setStringList(storeKey(), m_entries);
}
