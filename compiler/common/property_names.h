#pragma once

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

#include <cstdint>

namespace Helium {

// The property name of the meta-object nearest to name (Levenshtein), or an
// empty string. Mode 1: events only; mode 0: visible non-method properties;
// other modes: every property.
KString closestPropertyName(const MetaObject* meta, const KString& name, int mode, uint16_t ownerId);

} // namespace Helium
