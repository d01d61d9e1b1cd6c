#pragma once

// The software keyboard payload items and extensions receive
// (Canvas::keyboardEvent, Item::keyboardEvent).
#include "runtime/items/item_extension.h"
#include "vm/types/keyboard_event_payload.h"
