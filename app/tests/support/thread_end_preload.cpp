// A test-only library, preloaded into a run (LD_PRELOAD): it makes a thread
// that ends while the process exits meet the process's library teardown
// every time, instead of once in thousands of runs on a loaded machine.
// - Once exit has begun, a thread's key destructors (where EGL and other
//   libraries free a thread's records) wait until the exit handlers are
//   done, so that they run while the libraries' own destructors run.
// - Then each lock that libEGL's teardown takes on the main thread waits
//   20 ms first, so that a thread freeing its own record meanwhile does it
//   between libEGL reading the record and freeing it.
// A thread that still holds GL state when it ends then frees a record twice.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

std::atomic<bool> gExitBegun{false};
std::atomic<bool> gHandlersDone{false};
pthread_t gMainThread;

using Destructor = void (*)(void*);
constexpr int kSlots = 128;
Destructor gDestructors[kSlots];
std::atomic<int> gNextSlot{0};

void holdUntilHandlersDone()
{
    if (!gExitBegun.load() || pthread_equal(pthread_self(), gMainThread))
        return;
    for (int i = 0; i < 15000 && !gHandlersDone.load(); ++i)
        usleep(200);
}

template <int I>
void heldDestructor(void* value)
{
    holdUntilHandlersDone();
    gDestructors[I](value);
}

template <int... I>
Destructor heldDestructorFor(int slot, std::integer_sequence<int, I...>)
{
    static constexpr Destructor all[] = {&heldDestructor<I>...};
    return all[slot];
}

// The main thread's thread-local objects go first when exit begins.
struct ExitBegins {
    ~ExitBegins() { gExitBegun.store(true); }
};
thread_local ExitBegins tExitBegins;

// Registered before the program's own handlers, so it runs after them.
void handlersDone()
{
    gHandlersDone.store(true);
}

__attribute__((constructor)) void preloaded()
{
    gMainThread = pthread_self();
    (void)&tExitBegins;
    std::atexit(&handlersDone);
}

bool calledFromLibEgl(void* returnAddress)
{
    Dl_info info;
    return dladdr(returnAddress, &info) && info.dli_fname && std::strstr(info.dli_fname, "libEGL.so");
}

} // namespace

extern "C" int pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    static const auto real =
        reinterpret_cast<int (*)(pthread_key_t*, void (*)(void*))>(dlsym(RTLD_NEXT, "pthread_key_create"));
    const int slot = destructor ? gNextSlot.fetch_add(1) : kSlots;
    if (slot >= kSlots)
        return real(key, destructor);
    gDestructors[slot] = destructor;
    return real(key, heldDestructorFor(slot, std::make_integer_sequence<int, kSlots>()));
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static const auto real = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (gHandlersDone.load() && pthread_equal(pthread_self(), gMainThread) &&
        calledFromLibEgl(__builtin_return_address(0)))
        usleep(20000);
    return real(mutex);
}
