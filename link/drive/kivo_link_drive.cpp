/*
 * Keeps files received in packs in memory and serves reads from there. A remoteFile call that
 * misses parks its request under the file's name; the first request for a name is also queued, and
 * flushRequests sends the queue as one packet from the drive's loop. appendPack later fills
 * m_files, posts the contents to the parked readers and sends a WatchNotice to each watcher
 * concerned. m_mutex guards the maps, the link and the budgets. Reader and watcher callbacks run
 * without it, because they may call back into the drive.
 */
#include "link/drive/kivo_link_drive.h"

#include "core/device/process_mode.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "core/log/kc_packet.h"
#include "core/log/kdebug.h"
#include "core/log/log_link.h"

#include <set>
#include <utility>

// Travels through a watcher's loop with its own copy of the watcher and a counted reference to the
// drive; runNotice gives back the reference and deletes the notice.
struct KivoLinkDrive::WatchNotice {
    KivoLinkDrive* drive = nullptr;
    KString path;
    int64_t id = 0;
    FS::Watcher watcher;
};

// The current thread's loop becomes the one that sends requests, so the drive has to be made on a
// thread whose loop runs.
KivoLinkDrive::KivoLinkDrive(LogLink* link, int32_t tag, const KString& root)
    : FS::Drive(CanWatch), m_link(link), m_tag(tag), m_root(root), m_requestLoop(EventLoop::current())
{
    // The closing slash keeps a root of "app" from also matching "apple/a".
    if (!m_root.isEmpty() && !m_root.endsWith(KChar('/')))
        m_root.append('/');
}

KivoLinkDrive::~KivoLinkDrive() = default;

// Stored files are not dropped when a budget shrinks; the new limits are first applied when a pack
// arrives.
void KivoLinkDrive::setBudgets(int64_t packBytes, int64_t driveBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packBudget = packBytes;
    m_driveBudget = driveBytes;
}

// With the root "app/", the name "app/a" passes, while "app/" itself and "lib/a" do not.
bool KivoLinkDrive::acceptsName(const KString& path) const
{
    if (path.isEmpty() || path.contains(KChar(char16_t(0))) || path.contains(KChar('\\')))
        return false;
    if (FS::cleanPath(path) != path)
        return false;
    // m_root is fixed at construction: no lock needed.
    return m_root.isEmpty() || (path.startsWith(m_root) && path.length() > m_root.length());
}

// May run the callback at once on the calling thread, so it must be called without m_mutex: a
// callback that reads the drive would lock it again and deadlock.
void KivoLinkDrive::answer(const std::shared_ptr<RemoteRequest>& request)
{
    if (!request->callback)
        return;
    if (!request->loop || request->loop->isCurrentThread()) {
        request->callback(request->content);
        return;
    }
    // The lambda shares ownership of the request, which keeps content and callback alive until the
    // loop gets to it.
    request->loop->post([request] { request->callback(request->content); });
}

// A waiting reader's answer goes to its loop; one that named none (a
// worker thread's read) is answered on the drive's own loop.
void KivoLinkDrive::post(const std::shared_ptr<RemoteRequest>& request)
{
    // Always queued, even for the current thread, because the callers hold m_mutex. With neither
    // loop present the callback is not run.
    EventLoop* loop = request->loop ? request->loop : m_requestLoop;
    if (loop && request->callback)
        loop->post([request] { request->callback(request->content); });
}

// Works in two steps: decode into a local list without the lock, then check the drive's budget and
// store everything under one lock. A refusal in either step leaves m_files as it was.
bool KivoLinkDrive::appendPack(const KString& image, KString* why)
{
    KResult<PackFile> opened = PackFile::tryOpen(image);
    // An image that does not open names no files, so the waiting readers stay parked.
    if (!opened.ok()) {
        if (why)
            *why = KString("the pack does not open: ") + opened.error().message();
        return false;
    }
    const PackFile& pack = opened.value();
    const std::vector<KString> names = pack.files();

    // Every record is decoded now, within the budgets: a small image can
    // inflate a thousandfold, so the sizes are counted as records come out
    // and the pack is given up at the first one past a budget.
    struct Arrived {
        KString name;
        FileEntry entry;
    };
    std::vector<Arrived> arrived;
    arrived.reserve(names.size());
    int64_t packBudget;
    {
        // The budget is copied so that the lock is not held while decoding, and readers are not
        // blocked meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        packBudget = m_packBudget;
    }
    int64_t packBytes = 0;
    KString refusal;
    for (const KString& name : names) {
        if (!acceptsName(name)) {
            KDebug() << "KivoLinkDrive: the record \"" << name.toUtf8().toStdString()
                     << "\" is not a clean name below the project; dropped\n";
            continue;
        }
        FileEntry entry;
        entry.content = pack.content(name);
        entry.hash = pack.digest(name);
        entry.bytes = entry.content.length();
        // Counted after decoding and only for accepted names. With a budget of 100, records of 60
        // and 50 bytes stop at the second, when the sum reaches 110.
        packBytes += entry.bytes;
        if (packBytes > packBudget) {
            refusal = KString("the pack holds more than ") + KString::number(long(packBudget)) + KString(" bytes");
            break;
        }
        arrived.push_back(Arrived{name, std::move(entry)});
    }

    // The lock is held from here to the end, so the total checked against the budget is still true
    // when the files go in.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (refusal.isEmpty()) {
        // What the drive holds once the pack is in, a replaced file once.
        int64_t after = m_storedBytes;
        for (const Arrived& file : arrived) {
            const auto found = m_files.find(KHashedString(file.name));
            // With 500 bytes stored, replacing a file of 200 by one of 260 gives 560.
            after += file.entry.bytes - (found == m_files.end() ? 0 : found->second.bytes);
        }
        if (after > m_driveBudget)
            refusal =
                KString("the drive would hold more than ") + KString::number(long(m_driveBudget)) + KString(" bytes");
    }
    // Walks all names of the pack and not only the decoded ones, since decoding may have stopped
    // early and later names can have readers too.
    if (!refusal.isEmpty()) {
        // Nobody waits for a file that will not come.
        for (const KString& name : names) {
            const auto waiting = m_pendingRequests.find(KHashedString(name));
            if (waiting == m_pendingRequests.end())
                continue;
            for (const std::shared_ptr<RemoteRequest>& request : waiting->second) {
                request->content = PackFile::Content();
                post(request);
            }
            m_pendingRequests.erase(waiting);
        }
        if (why)
            *why = refusal;
        return false;
    }
    // A set, so a watched path gets one round of notices per pack however many of its files
    // arrived.
    std::set<KString> changed;
    for (Arrived& file : arrived) {
        const KHashedString key(file.name);
        // A new name creates an entry of zero bytes here, so the subtraction below serves new and
        // replaced files alike.
        FileEntry& slot = m_files[key];
        m_storedBytes += file.entry.bytes - slot.bytes;
        slot = std::move(file.entry);
        const auto waiting = m_pendingRequests.find(key);
        if (waiting != m_pendingRequests.end()) {
            for (const std::shared_ptr<RemoteRequest>& request : waiting->second) {
                request->content = slot.content;
                post(request);
            }
            m_pendingRequests.erase(waiting);
        }
        // A watcher hears of its own file and of files directly in its folder.
        for (const auto& watched : m_watchers) {
            const KString& w = watched.first.text();
            if (!file.name.startsWith(w))
                continue;
            // For a watch on "ui", the file "ui/a" counts, while "ui/x/b" (a further slash) and
            // "uix" (no slash after the prefix) do not.
            const int n = w.length();
            if (file.name.length() == n || (file.name.at(n).ucs == '/' && file.name.indexOf(KChar('/'), n + 1) < 0))
                changed.insert(w);
        }
    }
    for (const KString& path : changed) {
        for (const WatcherEntry& entry : m_watchers[KHashedString(path)]) {
            if (!entry.watcher.loop)
                continue;
            // The notice holds a plain pointer to the drive; this reference keeps the drive alive
            // until runNotice releases it.
            retain();
            auto* notice = new WatchNotice{this, path, entry.id, entry.watcher};
            entry.watcher.loop->post(&KivoLinkDrive::runNotice, notice);
        }
    }
    return true;
}

// Runs on the watcher's loop. The id is looked up again because the watcher may have been removed
// after the notice was posted.
void KivoLinkDrive::runNotice(void* data)
{
    auto* notice = static_cast<WatchNotice*>(data);
    bool live;
    {
        std::lock_guard<std::mutex> lock(notice->drive->m_mutex);
        live = notice->drive->m_liveWatcherIds.count(notice->id) != 0;
    }
    if (live && notice->watcher.callback)
        notice->watcher.callback(notice->drive, notice->path, notice->watcher.userData);
    // Comes after the callback, which still gets the drive: this may be the last reference.
    notice->drive->release();
    delete notice;
}

// The parked requests still hold the default, empty content, so posting them unchanged answers
// them empty. A flush already posted then finds no link and sends nothing.
void KivoLinkDrive::disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = nullptr;
    for (auto& waiting : m_pendingRequests) {
        for (const std::shared_ptr<RemoteRequest>& request : waiting.second) {
            post(request);
        }
    }
    m_pendingRequests.clear();
    m_unsentRequests.clear();
}

bool KivoLinkDrive::rawFileExists(const KString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.count(KHashedString(path)) != 0;
}

// Entry 3 is preferred and entry 0 is the fallback. A missing file gives a null string and a file
// without bytes an empty one, so callers can tell them apart.
KString KivoLinkDrive::rawFile(const KString& path)
{
    const PackFile::Content content = file(path);
    const KStringRef bytes = content.has(3) ? content.entry(3) : content.entry(0);
    if (bytes.isNull())
        return KString();
    return bytes.isEmpty() ? KString::fromLiteral("") : KString(bytes.latin1Data(), bytes.length());
}

KString KivoLinkDrive::contentMd5(const KString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_files.find(KHashedString(path));
    return found == m_files.end() ? KString() : found->second.hash;
}

// The content is copied out under the lock, so a later pack can replace the stored entry without
// touching the caller's copy.
PackFile::Content KivoLinkDrive::file(const KString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_files.find(KHashedString(path));
    return found == m_files.end() ? PackFile::Content() : found->second.content;
}

// A stored file, or a miss that cannot be asked for, is answered before returning or through the
// reader's loop. Any other miss is parked until a pack or disconnect answers it. Progress is not
// reported.
void KivoLinkDrive::remoteFile(const KString& path, EventLoop* loop,
    std::function<void(const PackFile::Content&)> onContent, std::function<void(float)>)
{
    auto request = std::make_shared<RemoteRequest>();
    request->path = path;
    request->loop = loop;
    request->callback = std::move(onContent);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto found = m_files.find(KHashedString(path));
        // A name the drive would never store is not asked for.
        const bool askable = m_link && processMode() != 1 && acceptsName(path);
        if (found == m_files.end() && askable) {
            std::vector<std::shared_ptr<RemoteRequest>>& waiting = m_pendingRequests[KHashedString(request->path)];
            // Only the first reader of a name causes a request; later ones wait in the same list
            // and are served by the same arrival.
            const bool first = waiting.empty();
            waiting.push_back(request);
            if (first) {
                // A queue that is not empty already has its flush posted, so names missed before
                // the loop gets to it share one packet.
                const bool flushPosted = !m_unsentRequests.empty();
                m_unsentRequests.push_back(request);
                if (!flushPosted && m_requestLoop) {
                    // Keeps the drive alive for the posted flush, which releases it when done.
                    retain();
                    m_requestLoop->post([this] {
                        flushRequests();
                        release();
                    });
                }
            }
            return;
        }
        if (found != m_files.end())
            request->content = found->second.content;
    }
    // Outside the block above, so that the lock is free when the callback runs.
    answer(request);
}

// The packet holds the tag, the number of names and then the names. A disconnect between posting
// and running leaves nothing to send.
void KivoLinkDrive::flushRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_link || m_unsentRequests.empty())
        return;
    KCPacket packet(10);
    packet << m_tag << int32_t(m_unsentRequests.size());
    for (const std::shared_ptr<RemoteRequest>& request : m_unsentRequests)
        packet << request->path;
    m_unsentRequests.clear();
    m_link->send(packet);
}

// Folders are not stored but derived from file names: listing "ui" over "ui/a", "ui/x/b" and
// "ui/x/c" gives "a" and, once, "x". An empty path lists the top level.
std::vector<KString> KivoLinkDrive::entryList(const KString& path, unsigned flags)
{
    KString prefix = path;
    if (!prefix.isEmpty() && !prefix.endsWith(KChar('/')))
        prefix.append('/');
    const int n = prefix.length();
    std::vector<KString> names;
    std::set<KString> folders;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& stored : m_files) {
        const KString& key = stored.first.text();
        if (!key.startsWith(prefix) || key.length() == n)
            continue;
        const int slash = key.indexOf(KChar('/'), n + 1);
        if (slash < 0) {
            if (flags & Files)
                names.push_back(key.mid(n));
        } else if (flags & Dirs) {
            const KString folder = key.mid(n, slash - n);
            if (folders.insert(folder).second)
                names.push_back(folder);
        }
    }
    return names;
}

bool KivoLinkDrive::isDir(const KString& path)
{
    KString prefix = path;
    if (!prefix.endsWith(KChar('/')))
        prefix.append('/');
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& stored : m_files) {
        if (stored.first.text().startsWith(prefix))
            return true;
    }
    return false;
}

// Each registration gets a fresh id, even for an equal watcher, so a notice for a removed
// registration is not revived by adding it again.
void KivoLinkDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t id = m_nextWatcherId++;
    m_liveWatcherIds.insert(id);
    m_watchers[KHashedString(path)].push_back(WatcherEntry{watcher, id});
}

// Removes the first equal registration only; a watcher added twice has to be removed twice.
// Erasing its id also silences notices already posted.
void KivoLinkDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_watchers.find(KHashedString(path));
    if (found == m_watchers.end())
        return;
    std::vector<WatcherEntry>& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->watcher == watcher) {
            m_liveWatcherIds.erase(it->id);
            list.erase(it);
            return;
        }
    }
}
