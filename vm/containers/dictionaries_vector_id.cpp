// Dictionaries keyed by _Vector2<float> and by OpaqueId.
#define KIVO_KEY_A _Vector2<float>
#define KIVO_KEY_INDEX_A 12
#define KIVO_KEY_B OpaqueId
#define KIVO_KEY_INDEX_B 13
#define KIVO_KEY_ENTRY enterDictionariesVectorId
#include "vm/containers/dictionary_instances.inc"
