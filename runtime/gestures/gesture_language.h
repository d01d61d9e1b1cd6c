#pragma once

// The gesture elements' language side: the nested type names of "Gesture"
// and the attached long press, with the member and event helpers of
// input_language.h.

#include "core/geometry/vector2.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/input_language.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class Item;
class Object;

namespace GestureLanguage {

// The member and event helpers, shared with the input elements.
using InputLanguage::addCell;
using InputLanguage::addEvent;
using InputLanguage::addHandler;
using InputLanguage::emit;
using InputLanguage::emitNumber;
using InputLanguage::emitNumbers;
using InputLanguage::emitPoint;
using InputLanguage::hasHandlers;
using InputLanguage::methodRecord;
using InputLanguage::objectTypeCode;
using InputLanguage::Parameters;

// Registers the nested type names of "Gesture" that exist.
void addNestedTypes(MetaObject* gesture);
// The long press of the attached form, appended for an attached object whose
// "longPressed" has handlers.
void appendAttachedLongPress(Object* attached, Item* item, std::vector<GestureRecognizerRef>& out);

} // namespace GestureLanguage
