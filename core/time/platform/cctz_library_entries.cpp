// The time-zone library's functions, bound on the first call (see core/loader/lazy_entries.h): a program that
// asks for no time zone does not load it, nor the shared C++ library it needs, so the programs a user starts can
// carry their own C++ library (linked in) and load no C++ library at start-up. The library's types cross only as
// plain records and strings of the same C++ library version. A new call into it needs its row here (the link fails
// otherwise: nothing else provides its functions); the names are the functions' link names.

#include "core/loader/lazy_entries.h"

#define KIVO_LAZY_CURRENT kivoCctzLibrary

// The longest link name outruns the line.
// clang-format off
// utc_time_zone(), load_time_zone(name, zone), fixed_time_zone(offset), detail::format(...),
// time_zone::effective_impl(), time_zone::name(), time_zone::lookup(civil second), time_zone::lookup(time point).
#define KIVO_CCTZ_LIBRARY_ENTRIES(X)                                                                                   \
    X(0, _ZN4cctz13utc_time_zoneEv)                                                                                    \
    X(0, _ZN4cctz14load_time_zoneERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPNS_9time_zoneE)               \
    X(0, _ZN4cctz15fixed_time_zoneERKNSt6chrono8durationIlSt5ratioILl1ELl1EEEE)                                        \
    X(0,                                                                                                               \
        _ZN4cctz6detail6formatERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNSt6chrono10time_pointINS9_3_V212system_clockENS9_8durationIlSt5ratioILl1ELl1EEEEEERKNSD_IlSE_ILl1ELl1000000000000000EEEERKNS_9time_zoneE) \
    X(0, _ZNK4cctz9time_zone14effective_implEv)                                                                        \
    X(0, _ZNK4cctz9time_zone4nameB5cxx11Ev)                                                                            \
    X(0, _ZNK4cctz9time_zone6lookupERKNS_6detail10civil_timeINS1_10second_tagEEE)                                      \
    X(0, _ZNK4cctz9time_zone6lookupERKNSt6chrono10time_pointINS1_3_V212system_clockENS1_8durationIlSt5ratioILl1ELl1EEEEEE)

// clang-format on

KIVO_LAZY_TABLE(kivoCctzLibrary, KIVO_CCTZ_LIBRARY_ENTRIES, "libcctz.so.2")
