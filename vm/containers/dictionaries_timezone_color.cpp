// Dictionaries keyed by KDateTime::TimeZone and by Color.
#define KIVO_KEY_A KDateTime::TimeZone
#define KIVO_KEY_INDEX_A 10
#define KIVO_KEY_B Color
#define KIVO_KEY_INDEX_B 11
#define KIVO_KEY_ENTRY enterDictionariesTimezoneColor
#include "vm/containers/dictionary_instances.inc"
