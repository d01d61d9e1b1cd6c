#pragma once

// JSON parsed off the main thread and loaded through drives and HTTP, each
// answering a task that completes on the main loop.

#include "core/json/json_value.h"
#include "vm/interpreter/typed_task.h"

class HttpRequest;

namespace FS {
class Path;
}

namespace Ruda {
namespace VM {
struct JSContext;
}

// Parses on the thread pool; an empty text gives a task already complete with
// undefined. Text that is not JSON completes with undefined.
Task<JsonValue> parseJsonAsync(const KString& text);
// The file of the path, parsed; a null path gives a task already complete
// with undefined, as does (later) a missing, empty or invalid file.
Task<JsonValue> loadJson(const FS::Path& path);
// The response of a GET of the request: its JSON body, else its text parsed;
// {"error": "Request failed"} at once when the request cannot start, and
// {"error": <the response's text>} for a transport failure.
Task<JsonValue> loadJson(VM::JSContext* context, const HttpRequest& request);

} // namespace Ruda
