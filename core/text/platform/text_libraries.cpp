/*
 * Fills the two tables of function pointers through which the text code calls HarfBuzz and ICU.
 * The first call of an accessor opens its library and looks up each listed entry by name; later
 * calls return the finished table. A caller therefore never gets a table with a null entry,
 * because a failed open or lookup ends the process first.
 */
#include "core/text/platform/text_libraries.h"

#include <unicode/uvernum.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Two steps are needed: the outer macro expands its argument before the inner one quotes it, so
// U_ICU_VERSION_MAJOR_NUM yields its number and not its own name.
#define KIVO_TEXT_NAME2(x) #x
#define KIVO_TEXT_NAME(x) KIVO_TEXT_NAME2(x)

[[noreturn]] void missing(const char* library, const char* what)
{
    std::fprintf(stderr, "kivo: %s: %s\n", library, what);
    std::fflush(stderr);
    // _Exit runs no static destructors or atexit handlers, so the message is flushed by hand
    // first.
    std::_Exit(127);
}

void* openLibrary(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        missing(soname, why ? why : "cannot be opened");
    }
    return handle;
}

template <class F>
void findEntry(void* handle, const char* soname, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(handle, name));
    if (!entry)
        missing(soname, name);
}

} // namespace

const HarfBuzzLibrary& harfBuzzLibrary()
{
    static const HarfBuzzLibrary library = [] {
        const char* soname = "libharfbuzz.so.0";
        void* handle = openLibrary(soname);
        HarfBuzzLibrary out;
#define KIVO_FIND(name) findEntry(handle, soname, KIVO_TEXT_NAME(name), out.name);
        KIVO_HARFBUZZ_ENTRIES(KIVO_FIND)
#undef KIVO_FIND
        return out;
    }();
    return library;
}

const IcuLibrary& icuLibrary()
{
    static const IcuLibrary library = [] {
        const char* common = "libicuuc.so." KIVO_TEXT_NAME(U_ICU_VERSION_MAJOR_NUM);
        const char* i18n = "libicui18n.so." KIVO_TEXT_NAME(U_ICU_VERSION_MAJOR_NUM);
        void* commonHandle = openLibrary(common);
        void* i18nHandle = openLibrary(i18n);
        IcuLibrary out;
#define KIVO_FIND_COMMON(name) findEntry(commonHandle, common, KIVO_TEXT_NAME(name), out.name);
#define KIVO_FIND_I18N(name) findEntry(i18nHandle, i18n, KIVO_TEXT_NAME(name), out.name);
        KIVO_ICU_COMMON_ENTRIES(KIVO_FIND_COMMON)
        KIVO_ICU_I18N_ENTRIES(KIVO_FIND_I18N)
#undef KIVO_FIND_COMMON
#undef KIVO_FIND_I18N
        return out;
    }();
    return library;
}
