#pragma once

// The native types of the container type list (container_types.def).

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/value_type.h"
#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/containers/dictionary_interface.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/task.h"
#include "vm/types/stand_in_values.h"

#include "vm/containers/container_types.def"
