#pragma once

namespace Helium {

// The environment's editor files hold text that is not written yet; the
// compiler asks them to write it before it reads project files. The
// environment registers the routine at start; until then nothing happens.
using FlushEditorFiles = void (*)();
void setFlushEditorFilesHook(FlushEditorFiles hook);
void flushEditorFiles();

} // namespace Helium
