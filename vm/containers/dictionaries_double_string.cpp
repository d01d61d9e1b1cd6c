// Dictionaries keyed by double and by KString.
#define KIVO_KEY_A double
#define KIVO_KEY_INDEX_A 4
#define KIVO_KEY_B KString
#define KIVO_KEY_INDEX_B 5
#define KIVO_KEY_ENTRY enterDictionariesDoubleString
#include "vm/containers/dictionary_instances.inc"
