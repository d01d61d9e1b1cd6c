#pragma once

#include "app/option_table.h"

// The tools of the option table, one function each (see option_table.cpp for
// their words). Each answers 0, 1 after a failure it reported on one line, or
// -1 for words that do not fit.
namespace Kivo {

int toolHelp(const ToolCall& call);
int toolVersion(const ToolCall& call);
int toolOpenGLVersion(const ToolCall& call);
int toolCompile(const ToolCall& call);
int toolFormatNumber(const ToolCall& call);
int toolSolveColor(const ToolCall& call);
// The project command runner (foreach_tool.cpp).
int toolForeach(const ToolCall& call);

// Pack tools (pack_tools.cpp).
int toolLinkVersion(const ToolCall& call);
int toolListPack(const ToolCall& call);
int toolExtractPack(const ToolCall& call);
int toolPack(const ToolCall& call);
int toolWebPack(const ToolCall& call);
int toolFullPack(const ToolCall& call);
int toolExportPack(const ToolCall& call);

// Image tools (image_tools.cpp).
int toolSpriteSheet(const ToolCall& call);
int toolImageScale(const ToolCall& call);
int toolPoster(const ToolCall& call);
int toolMakeIco(const ToolCall& call);
int toolMakeCur(const ToolCall& call);
int toolMakePdfCur(const ToolCall& call);
int toolVibrancy(const ToolCall& call);

// Bundle tools (bundle_tools.cpp).
int toolBuildBundle(const ToolCall& call);
int toolStampBundle(const ToolCall& call);

// One failure line on `err`: "kivo: -tool: message".
void toolError(const ToolCall& call, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Kivo
