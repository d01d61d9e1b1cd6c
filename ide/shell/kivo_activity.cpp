/*
 * Keeps one mutex-guarded list of the live activity tokens, in order of creation, and asks for a
 * refresh when the front token changes. The constructor and destructor edit the list;
 * requestRefresh sets a pending flag and calls the installed poster, and takeRefresh later clears
 * the flag and reads the front name.
 */
#include "ide/shell/kivo_activity.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const KivoActivity*> tokens;
    bool pending = false;
    KivoActivity::RefreshPoster poster = nullptr;
};

Registry& registry()
{
    static Registry* shared = new Registry; // lives for the whole process
    return *shared;
}

// Under the mutex: asks for one refresh unless one waits already.
void requestRefresh(Registry& r)
{
    // The poster runs with the mutex held, so it must only hand the work on: calling back into
    // KivoActivity from inside it would deadlock.
    if (!r.poster || r.pending)
        return;
    r.pending = true;
    r.poster();
}

} // namespace

KivoActivity::KivoActivity(const KString& name) : m_name(name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tokens.push_back(this);
    // A later token leaves the oldest name as it is. With A live, making B posts nothing; when A
    // ends, a refresh is asked for and shows B.
    if (r.tokens.size() == 1)
        requestRefresh(r);
}

KivoActivity::~KivoActivity()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = std::find(r.tokens.begin(), r.tokens.end(), this);
    if (found == r.tokens.end())
        return;
    const bool first = found == r.tokens.begin();
    r.tokens.erase(found);
    if (first)
        requestRefresh(r);
}

KString KivoActivity::currentName()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.tokens.empty() ? KString() : r.tokens.front()->m_name;
}

size_t KivoActivity::count()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.tokens.size();
}

void KivoActivity::setRefreshPoster(RefreshPoster poster)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.poster = poster;
    // The flag must not outlive its poster: left set, it would hold back the requests of the next
    // one.
    if (!poster)
        r.pending = false;
}

KString KivoActivity::takeRefresh()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Cleared under the same lock that reads the name, so a change after this point asks for a new
    // refresh.
    r.pending = false;
    return r.tokens.empty() ? KString() : r.tokens.front()->m_name;
}
