// Dictionaries keyed by uint32_t and by float.
#define KIVO_KEY_A uint32_t
#define KIVO_KEY_INDEX_A 2
#define KIVO_KEY_B float
#define KIVO_KEY_INDEX_B 3
#define KIVO_KEY_ENTRY enterDictionariesUintFloat
#include "vm/containers/dictionary_instances.inc"
