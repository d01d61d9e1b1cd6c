#pragma once

#include "vm/object/meta_object.h"

// The member flag bits of MetaObject::PropertyData by a shorter name, for the
// native member tables that combine them.
using MemberFlag = MetaObject::PropertyData;
