#pragma once

// Loading whole texts without blocking: a file through its path's drive, or
// the body of an HTTP request. Each load answers a task that completes once,
// on the main loop, with the text, or with the null string when there is
// nothing to read (a missing or empty file, a folder, an HTTP error, a request
// that cannot start).

#include "core/string/kstring.h"
#include "vm/interpreter/typed_task.h"

class HttpRequest;

namespace FS {
class Path;
}

namespace Ruda {
namespace VM {
struct JSContext;
}

// The file of the path; a null path gives a task already complete with the
// null string.
Task<KString> loadString(const FS::Path& path);
// The path that a URL or path text makes in the script context: web URLs go
// through the HTTP drive, ":/" texts to the built-in resources, others to the
// module's drive.
Task<KString> loadString(VM::JSContext* context, const KString& urlOrPath);
// The response body of a GET of the request.
Task<KString> loadString(VM::JSContext* context, const HttpRequest& request);

} // namespace Ruda
