#pragma once

// Block order and the function listing are static operations of the code
// generator (Codegen::orderBlocks, orderFunctionBlocks, printFunction,
// showCodeEnabled, showCode), defined in block_order.cpp.
#include "compiler/codegen/codegen.h"
