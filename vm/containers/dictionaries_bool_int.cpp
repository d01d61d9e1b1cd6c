// Dictionaries keyed by bool and by int32_t.
#define KIVO_KEY_A bool
#define KIVO_KEY_INDEX_A 0
#define KIVO_KEY_B int32_t
#define KIVO_KEY_INDEX_B 1
#define KIVO_KEY_ENTRY enterDictionariesBoolInt
#include "vm/containers/dictionary_instances.inc"
