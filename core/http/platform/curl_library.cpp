/*
 * Opens libcurl at run time and fills a table of function pointers from it, once per process. The
 * first call of either public function runs the load, and both read its outcome from one static
 * object. A failure is final: later calls get the same null and the same text, with no new
 * attempt.
 */
#include "core/http/platform/curl_library.h"

#include <dlfcn.h>

namespace Platform {
namespace {

struct Loaded {
    CurlLibrary api{};
    bool ok = false;
    std::string error;
};

// F is deduced from the table member, so the cast relies on the type declared there. Only the
// first miss is recorded: with curl_multi_poll and curl_multi_wakeup both absent, the text names
// curl_multi_poll.
template <class F>
bool find(void* handle, const char* name, F*& entry, std::string& error)
{
    entry = reinterpret_cast<F*>(dlsym(handle, name));
    if (!entry && error.empty())
        error = std::string("libcurl has no entry ") + name;
    return entry != nullptr;
}

Loaded load()
{
    Loaded out;
    // The soname the development package links against; kept open for the
    // process (the worker thread uses it until exit).
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Called once and kept, since reading the message also clears it; a null must not reach
        // std::string.
        const char* why = dlerror();
        out.error = std::string("cannot open libcurl: ") + (why ? why : "unknown error");
        return out;
    }
    CurlLibrary& a = out.api;
    std::string& e = out.error;
    bool ok = find(handle, "curl_global_init", a.global_init, e);
    // Unlike &&, &= still runs the lookup after a miss, so each entry is set, to an address or
    // null.
    ok &= find(handle, "curl_multi_init", a.multi_init, e);
    ok &= find(handle, "curl_multi_add_handle", a.multi_add_handle, e);
    ok &= find(handle, "curl_multi_remove_handle", a.multi_remove_handle, e);
    ok &= find(handle, "curl_multi_perform", a.multi_perform, e);
    ok &= find(handle, "curl_multi_info_read", a.multi_info_read, e);
    ok &= find(handle, "curl_multi_poll", a.multi_poll, e);
    ok &= find(handle, "curl_multi_wakeup", a.multi_wakeup, e);
    ok &= find(handle, "curl_easy_init", a.easy_init, e);
    ok &= find(handle, "curl_easy_cleanup", a.easy_cleanup, e);
    ok &= find(handle, "curl_easy_reset", a.easy_reset, e);
    ok &= find(handle, "curl_easy_setopt", a.easy_setopt, e);
    ok &= find(handle, "curl_easy_getinfo", a.easy_getinfo, e);
    ok &= find(handle, "curl_easy_strerror", a.easy_strerror, e);
    ok &= find(handle, "curl_slist_append", a.slist_append, e);
    ok &= find(handle, "curl_slist_free_all", a.slist_free_all, e);
    ok &= find(handle, "curl_url", a.url, e);
    ok &= find(handle, "curl_url_set", a.url_set, e);
    ok &= find(handle, "curl_url_get", a.url_get, e);
    ok &= find(handle, "curl_url_cleanup", a.url_cleanup, e);
    ok &= find(handle, "curl_free", a.free, e);
    out.ok = ok;
    return out;
}

const Loaded& loaded()
{
    // Concurrent first callers wait here until the one load ends.
    static const Loaded library = load();
    return library;
}

} // namespace

const CurlLibrary* curlLibrary()
{
    return loaded().ok ? &loaded().api : nullptr;
}

// Empty after a successful load.
const std::string& curlLoadError()
{
    return loaded().error;
}

} // namespace Platform
