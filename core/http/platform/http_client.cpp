#include "core/http/platform/http_client.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/http/platform/curl_library.h"
#include "core/log/kdebug.h"
#include "core/string/kstring.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace Platform {
namespace {

// The library's entries; callers have checked that it loaded (start and
// isAcceptedUrl do before any transfer or parse reaches curl).
const CurlLibrary& curl()
{
    return *curlLibrary();
}

// Hands closures to the thread that started a transfer, in order: through
// the main loop on the main thread, else through a source on the starting
// thread's run loop.
class Deliverer {
public:
    Deliverer()
    {
        if (EventLoop::isMainThread() && EventLoop::mainLoop()) {
            m_main = EventLoop::mainLoop();
            return;
        }
        m_runLoop = RunLoop::current();
        m_source = std::make_shared<RunLoopSource>([this] { drain(); });
        m_runLoop->addSource(m_source);
    }
    ~Deliverer()
    {
        if (m_source) {
            m_source->invalidate();
            m_runLoop->removeSource(m_source);
        }
    }
    void deliver(std::function<void()> closure)
    {
        if (m_main) {
            m_main->post(std::move(closure));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(closure));
        }
        m_source->signal();
        m_runLoop->wakeUp();
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty())
                    return;
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            next();
        }
    }

    EventLoop* m_main = nullptr;
    std::shared_ptr<RunLoop> m_runLoop;
    std::shared_ptr<RunLoopSource> m_source;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

class Worker;

} // namespace

namespace {
// Transfers started whose completion has not reached their starting thread
// and that were not cancelled (HttpClient::runningTransfers).
std::atomic<int> g_runningTransfers{0};
} // namespace

class HttpClientTransfer::Private {
public:
    ~Private() { uncount(); }
    // Takes the transfer out of the running count, once.
    void uncount()
    {
        if (counted.exchange(false, std::memory_order_acq_rel))
            g_runningTransfers.fetch_sub(1, std::memory_order_acq_rel);
    }

    std::atomic<bool> counted{false};
    std::mutex hooksLock;
    bool cancelled = false;
    std::weak_ptr<HttpClientTransfer> owner;
    std::shared_ptr<Deliverer> deliverer;
    HttpClientRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    HttpClientResult result;
    bool inResponseHeaders = false;
    std::atomic<bool> progressPending{false};
    // The worker is done with the transfer: cancelling needs no removal.
    std::atomic<bool> finished{false};
    bool wantsProgress = false;
    bool wantsRequestHeads = false;
    // Idle time-out: the last moment bytes moved and the bytes moved by then,
    // on the worker thread.
    int64_t lastActivity = 0;
    int64_t movedBytes = 0;
    bool timedOut = false;
    // Why a hook ended the transfer: the body passed its cap, or memory ran
    // out inside a hook (no exception leaves a curl callback).
    bool bodyTooLarge = false;
    bool outOfMemory = false;
};

namespace {

// Hands the parsed result to the transfer's completion hook on its
// deliverer's thread, unless the transfer is gone or cancelled by then.
void deliverCompletion(
    HttpClientTransfer::Private* p, const std::weak_ptr<HttpClientTransfer>& weak, const std::shared_ptr<void>& parsed)
{
    p->deliverer->deliver([weak, parsed] {
        auto t = weak.lock();
        if (!t)
            return;
        // Held: the hook may destroy the transfer's owner.
        std::shared_ptr<HttpClientTransfer::Private> d = t->d;
        std::function<void(std::shared_ptr<void>)> hook;
        {
            std::lock_guard<std::mutex> lock(d->hooksLock);
            if (d->cancelled)
                return;
            hook = t->onComplete;
        }
        if (hook)
            hook(parsed);
        // Counted until what the hook started (posted work, new transfers)
        // is there to be seen.
        d->uncount();
    });
}

} // namespace

namespace {
const char OutOfMemoryText[] = "Out of memory while receiving the response.";
}

std::string httpBodyTooLargeText(int64_t maxBodyBytes)
{
    return "The response body is larger than the limit of " + std::to_string(maxBodyBytes) + " bytes.";
}

namespace {

class Worker {
public:
    static Worker& instance()
    {
        static Worker* worker = new Worker; // lives for the process
        return *worker;
    }

    void add(std::shared_ptr<HttpClientTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_added.push_back(std::move(transfer));
        }
        m_queued.store(true, std::memory_order_seq_cst);
        // A worker that spins for new work sees the flag; one that sleeps
        // in curl's poll needs the wake-up.
        if (!m_spinning.load(std::memory_order_seq_cst))
            curl().multi_wakeup(m_multi);
    }
    void remove(std::shared_ptr<HttpClientTransfer::Private> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_removed.push_back(std::move(transfer));
        }
        m_queued.store(true, std::memory_order_seq_cst);
        if (!m_spinning.load(std::memory_order_seq_cst))
            curl().multi_wakeup(m_multi);
    }

private:
    Worker()
    {
        curl().global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl().multi_init();
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::vector<std::shared_ptr<HttpClientTransfer>> added;
            std::vector<std::shared_ptr<HttpClientTransfer::Private>> removed;
            m_queued.store(false, std::memory_order_seq_cst);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                added.swap(m_added);
                removed.swap(m_removed);
            }
            for (auto& t : added)
                begin(t);
            for (auto& p : removed)
                finishHandle(p.get());
            int running = 0;
            curl().multi_perform(m_multi, &running);
            int left = 0;
            bool completed = false;
            while (CURLMsg* msg = curl().multi_info_read(m_multi, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                auto it = m_active.find(msg->easy_handle);
                if (it == m_active.end())
                    continue;
                std::shared_ptr<HttpClientTransfer::Private> p = it->second.second;
                complete(it->second.first, p, msg->data.result);
                completed = true;
            }
            // A completion is often answered by the next request at once:
            // waiting for it briefly here saves the starting thread a
            // wake-up of this one, and this one a sleep.
            if ((completed || !removed.empty()) && spinForWork())
                continue;
            const int64_t idleCheck = m_active.empty() ? kIdleCheckNs : checkIdle();
            curl().multi_poll(m_multi, nullptr, 0, int(std::min<int64_t>(idleCheck, kIdleCheckNs) / 1000000), nullptr);
        }
    }

    // Waits up to kSpinNs for a transfer to be added or removed; answers
    // whether one was.
    bool spinForWork()
    {
        m_spinning.store(true, std::memory_order_seq_cst);
        const int64_t until = runLoopNow() + kSpinNs;
        bool found = false;
        for (int i = 0;; ++i) {
            if (m_queued.load(std::memory_order_seq_cst)) {
                found = true;
                break;
            }
            if ((i & 63) == 63 && runLoopNow() >= until)
                break;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_spinning.store(false, std::memory_order_seq_cst);

        // Work queued as the spin ended may have skipped the wake-up.
        return found || m_queued.load(std::memory_order_seq_cst);
    }

    // The curl callbacks below run inside curl's C code: each catches every
    // exception and ends the transfer instead, since one that escaped would
    // end the process.
    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* p = static_cast<HttpClientTransfer::Private*>(user);
        const size_t n = size * count;
        const int64_t cap = p->request.maxBodyBytes;
        // The cap counts decoded bytes, so a small compressed body cannot
        // grow without bound.
        if (cap > 0 && n > size_t(cap) - std::min(p->result.body.size(), size_t(cap))) {
            p->bodyTooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            p->result.body.append(data, n);
        } catch (...) {
            p->outOfMemory = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        try {
            return header(static_cast<HttpClientTransfer::Private*>(user), data, size * count);
        } catch (...) {
            static_cast<HttpClientTransfer::Private*>(user)->outOfMemory = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }

    static size_t header(HttpClientTransfer::Private* p, char* data, size_t n)
    {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new response (after a redirect or an interim 1xx): only the
            // last one's headers are kept.
            p->result.headers.clear();
            p->result.hasResponse = true;
            return n;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return n;
        std::string name = line.substr(0, colon);
        size_t start = colon + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        size_t end = line.size();
        while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        p->result.headers.emplace_back(std::move(name), line.substr(start, end - start));
        return n;
    }

    static int onDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* user)
    {
        if (type != CURLINFO_HEADER_OUT)
            return 0;
        auto* p = static_cast<HttpClientTransfer::Private*>(user);
        char* url = nullptr;
        curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        auto owner = p->owner.lock();
        if (!owner)
            return 0;
        // A debug event that cannot be built is dropped; the transfer goes on.
        try {
            std::lock_guard<std::mutex> lock(p->hooksLock);
            if (!p->cancelled && owner->onRequestSent)
                owner->onRequestSent(url ? url : "", std::string(data, size));
        } catch (...) {
        }
        return 0;
    }

    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        try {
            return progress(static_cast<HttpClientTransfer::Private*>(user), dlTotal, dlNow, ulTotal, ulNow);
        } catch (...) {
            static_cast<HttpClientTransfer::Private*>(user)->outOfMemory = true;
            return 1;
        }
    }

    static int progress(
        HttpClientTransfer::Private* p, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto owner = p->owner.lock();
        if (!owner)
            return 0;
        const bool changed = owner->m_dlNow.load() != dlNow || owner->m_ulNow.load() != ulNow ||
            owner->m_dlTotal.load() != dlTotal || owner->m_ulTotal.load() != ulTotal;
        owner->m_dlNow = dlNow;
        owner->m_dlTotal = dlTotal;
        owner->m_ulNow = ulNow;
        owner->m_ulTotal = ulTotal;
        if (changed && !p->progressPending.exchange(true)) {
            std::weak_ptr<HttpClientTransfer> weak = owner;
            p->deliverer->deliver([weak] {
                auto t = weak.lock();
                if (!t)
                    return;
                t->d->progressPending = false;
                std::function<void()> hook;
                {
                    std::lock_guard<std::mutex> lock(t->d->hooksLock);
                    if (t->d->cancelled)
                        return;
                    hook = t->onProgress;
                }
                if (hook)
                    hook();
            });
        }
        return 0;
    }

    // The idle time-out: a transfer whose byte counts have not moved for its
    // whole time-out ends. Checked from the worker's loop rather than from
    // curl's progress hook, which then stays off for transfers that report
    // no progress. Answers the nanoseconds until the next check is due.
    int64_t checkIdle()
    {
        const int64_t now = runLoopNow();
        if (now < m_nextIdleCheck)
            return m_nextIdleCheck - now;
        int64_t next = kIdleCheckNs;
        std::vector<std::pair<std::weak_ptr<HttpClientTransfer>, std::shared_ptr<HttpClientTransfer::Private>>> stalled;
        for (auto& entry : m_active) {
            HttpClientTransfer::Private* p = entry.second.second.get();
            curl_off_t down = 0, up = 0;
            curl().easy_getinfo(p->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
            curl().easy_getinfo(p->easy, CURLINFO_SIZE_UPLOAD_T, &up);
            const int64_t moved = int64_t(down) + int64_t(up);
            const int64_t limit = int64_t(p->request.timeoutMs) * 1000000;
            if (moved != p->movedBytes) {
                p->movedBytes = moved;
                p->lastActivity = now;
            } else if (now - p->lastActivity > limit) {
                p->timedOut = true;
                stalled.push_back(entry.second);
                continue;
            }
            next = std::min(next, p->lastActivity + limit - now + 1000000);
        }
        for (auto& entry : stalled)
            complete(entry.first, entry.second, CURLE_OPERATION_TIMEDOUT);
        next = std::max<int64_t>(next, 1000000);
        m_nextIdleCheck = now + next;
        return next;
    }

    // Easy handles are kept for the next transfers: a new one per request
    // costs more than resetting one.
    CURL* takeHandle()
    {
        if (m_spareHandles.empty())
            return curl().easy_init();
        CURL* e = m_spareHandles.back();
        m_spareHandles.pop_back();
        return e;
    }

    void giveBackHandle(CURL* e)
    {
        if (m_spareHandles.size() >= kSpareHandles) {
            curl().easy_cleanup(e);
            return;
        }
        curl().easy_reset(e);
        m_spareHandles.push_back(e);
    }

    void begin(const std::shared_ptr<HttpClientTransfer>& t)
    {
        HttpClientTransfer::Private* p = t->d.get();
        {
            std::lock_guard<std::mutex> lock(p->hooksLock);
            if (p->cancelled)
                return;
        }
        CURL* e = takeHandle();
        if (!e)
            return;
        p->easy = e;
        const HttpClientRequest& r = p->request;
        curl().easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // The server's certificate and host name are always checked.
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl().easy_setopt(e, CURLOPT_ERRORBUFFER, p->errorBuffer);
        curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
        curl().easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
        // A declared length past the cap is refused before any body arrives;
        // onBody holds the cap for the decoded bytes.
        if (r.maxBodyBytes > 0)
            curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBodyBytes));
        // Idle time-out: for connecting, and for no byte moving (checkIdle);
        // no total limit, so long downloads go on.
        if (p->request.timeoutMs <= 0)
            p->request.timeoutMs = 60000;
        curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(p->request.timeoutMs));
        p->lastActivity = runLoopNow();
        p->movedBytes = 0;
        m_nextIdleCheck =
            std::min(m_nextIdleCheck, p->lastActivity + int64_t(p->request.timeoutMs) * 1000000 + 1000000);
        curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::onBody);
        curl().easy_setopt(e, CURLOPT_WRITEDATA, p);
        curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl().easy_setopt(e, CURLOPT_HEADERDATA, p);
        if (p->wantsProgress) {
            curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
            curl().easy_setopt(e, CURLOPT_XFERINFODATA, p);
        }
        if (p->wantsRequestHeads) {
            // The request heads as sent reach the hook through curl's debug output.
            curl().easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Worker::onDebug);
            curl().easy_setopt(e, CURLOPT_DEBUGDATA, p);
            curl().easy_setopt(e, CURLOPT_VERBOSE, 1L);
        }
        if (r.method == "POST") {
            curl().easy_setopt(e, CURLOPT_POST, 1L);
        } else if (r.method != "GET") {
            curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (r.method == "HEAD")
                curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
        }
        if (r.hasBody || r.method == "POST") {
            curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
            curl().easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        }
        for (const std::string& h : r.headers)
            p->headerList = curl().slist_append(p->headerList, h.c_str());
        // No "Expect: 100-continue" round trip before a body.
        p->headerList = curl().slist_append(p->headerList, "Expect:");
        curl().easy_setopt(e, CURLOPT_HTTPHEADER, p->headerList);
        m_active[e] = {t, t->d};
        curl().multi_add_handle(m_multi, e);
    }

    void complete(
        std::weak_ptr<HttpClientTransfer> weak, const std::shared_ptr<HttpClientTransfer::Private>& p, CURLcode code)
    {
        HttpClientResult& result = p->result;
        long status = 0;
        curl().easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &status);
        char* url = nullptr;
        curl().easy_getinfo(p->easy, CURLINFO_EFFECTIVE_URL, &url);
        result.statusCode = int(status);
        // The final counts, whether or not curl reported them to the
        // progress hook before the end.
        if (auto owner = weak.lock()) {
            curl_off_t down = 0, up = 0;
            curl().easy_getinfo(p->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
            curl().easy_getinfo(p->easy, CURLINFO_SIZE_UPLOAD_T, &up);
            owner->m_dlNow = down;
            owner->m_ulNow = up;
            if (owner->m_dlTotal.load() < down)
                owner->m_dlTotal = down;
            if (owner->m_ulTotal.load() < up)
                owner->m_ulTotal = up;
        }
        result.url = url ? url : p->request.url;
        result.ok = code == CURLE_OK;
        if (status == 0)
            result.hasResponse = false;
        if (!result.ok) {
            if (p->timedOut)
                result.errorText = "The request timed out.";
            else if (p->bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
                result.errorText = httpBodyTooLargeText(p->request.maxBodyBytes);
            else if (p->outOfMemory)
                result.errorText = OutOfMemoryText;
            else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
                result.errorText = "Malformed URL";
            else
                result.errorText = p->errorBuffer[0] ? p->errorBuffer : curl().easy_strerror(code);
        }
        auto t = weak.lock();
        std::shared_ptr<void> parsed;
        bool cancelled = !t;
        if (t) {
            std::lock_guard<std::mutex> lock(p->hooksLock);
            cancelled = p->cancelled;
            if (!cancelled && t->onParse)
                parsed = parse(t->onParse, result);
        }
        // The parse holds what it needs of the body.
        std::string().swap(result.body);
        if (cancelled) {
            finishHandle(p.get());
            return;
        }
        deliverCompletion(p.get(), weak, parsed);
        // The handle goes after the hand-over, off the path of the reply.
        finishHandle(p.get());
    }

    // Runs the parse hook on this thread, where an exception would end the
    // process: when memory runs out, the result becomes that error and is
    // parsed again (it is small then); a second failure gives no parse.
    static std::shared_ptr<void> parse(
        const std::function<std::shared_ptr<void>(HttpClientResult&)>& hook, HttpClientResult& result)
    {
        try {
            return hook(result);
        } catch (...) {
        }
        try {
            std::string().swap(result.body);
            result.ok = false;
            result.errorText = OutOfMemoryText;
            return hook(result);
        } catch (...) {
            return nullptr;
        }
    }

    void finishHandle(HttpClientTransfer::Private* p)
    {
        if (!p->easy)
            return;
        curl().multi_remove_handle(m_multi, p->easy);
        m_active.erase(p->easy);
        giveBackHandle(p->easy);
        p->easy = nullptr;
        p->finished.store(true, std::memory_order_release);
        curl().slist_free_all(p->headerList);
        p->headerList = nullptr;
    }

    static constexpr int64_t kIdleCheckNs = 250000000;
    static constexpr size_t kSpareHandles = 16;
    static constexpr int64_t kSpinNs = 50000;

    CURLM* m_multi = nullptr;
    std::vector<CURL*> m_spareHandles;
    int64_t m_nextIdleCheck = 0; // worker thread
    // Work waits in m_added or m_removed; the worker spins for work.
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_spinning{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<HttpClientTransfer>> m_added;
    std::vector<std::shared_ptr<HttpClientTransfer::Private>> m_removed;
    std::map<CURL*, std::pair<std::weak_ptr<HttpClientTransfer>, std::shared_ptr<HttpClientTransfer::Private>>>
        m_active;
};

} // namespace

void HttpClientTransfer::cancel()
{
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> lock(d->hooksLock);
        if (d->cancelled)
            return;
        d->cancelled = true;
        d->uncount();
        onRequestSent = nullptr;
        onParse = nullptr;
        onComplete = nullptr;
        onProgress = nullptr;
    }
    if (!d->finished.load(std::memory_order_acquire))
        Worker::instance().remove(d);
}

namespace {

// Without libcurl a transfer ends at once, failed, with the reason as its
// error text; its hooks run as for any other failure (the parse here, the
// completion through the starting thread's loop).
void failWithoutLibrary(const std::shared_ptr<HttpClientTransfer>& transfer)
{
    static const bool logged = [] {
        KDebug::error(("HTTP: " + curlLoadError()).c_str());
        return true;
    }();
    (void)logged;
    HttpClientTransfer::Private* p = transfer->d.get();
    p->result.ok = false;
    p->result.errorText = curlLoadError();
    p->finished.store(true, std::memory_order_release);
    std::shared_ptr<void> parsed;
    if (transfer->onParse)
        parsed = transfer->onParse(p->result);
    std::weak_ptr<HttpClientTransfer> weak = transfer;
    deliverCompletion(p, weak, parsed);
}

} // namespace

void HttpClient::start(const std::shared_ptr<HttpClientTransfer>& transfer, HttpClientRequest request)
{
    transfer->d = std::make_shared<HttpClientTransfer::Private>();
    transfer->d->owner = transfer;
    transfer->d->request = std::move(request);
    transfer->d->deliverer = std::make_shared<Deliverer>();
    transfer->d->wantsProgress = bool(transfer->onProgress);
    transfer->d->wantsRequestHeads = bool(transfer->onRequestSent);
    transfer->d->counted.store(true, std::memory_order_release);
    g_runningTransfers.fetch_add(1, std::memory_order_acq_rel);
    if (!curlLibrary()) {
        failWithoutLibrary(transfer);
        return;
    }
    // The worker holds the transfer only weakly once it runs, so that the
    // connection's destruction ends it; until begin, it holds it strongly.
    Worker::instance().add(transfer);
}

int HttpClient::runningTransfers()
{
    return g_runningTransfers.load(std::memory_order_acquire);
}

bool HttpClient::isAcceptedUrl(const std::string& url)
{
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"')
            return false;
    }
    if (!curlLibrary()) {
        KDebug::error(("HTTP: " + curlLoadError()).c_str());
        return false;
    }
    CURLU* u = curl().url();
    bool ok = curl().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok) {
        char* scheme = nullptr;
        char* host = nullptr;
        ok = curl().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
            (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
        curl().free(scheme);
        curl().free(host);
    }
    curl().url_cleanup(u);
    return ok;
}

} // namespace Platform
