// Dictionaries keyed by KDateTime and by KDateTime::Date.
#define KIVO_KEY_A KDateTime
#define KIVO_KEY_INDEX_A 8
#define KIVO_KEY_B KDateTime::Date
#define KIVO_KEY_INDEX_B 9
#define KIVO_KEY_ENTRY enterDictionariesDatetimeDate
#include "vm/containers/dictionary_instances.inc"
