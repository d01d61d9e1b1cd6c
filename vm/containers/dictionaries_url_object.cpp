// Dictionaries keyed by KUrl and by Object*.
#define KIVO_KEY_A KUrl
#define KIVO_KEY_INDEX_A 6
#define KIVO_KEY_B Object*
#define KIVO_KEY_INDEX_B 7
#define KIVO_KEY_ENTRY enterDictionariesUrlObject
#include "vm/containers/dictionary_instances.inc"
