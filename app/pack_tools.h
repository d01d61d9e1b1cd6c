#pragma once

#include "core/fs/pack_file.h"
#include "core/string/kstring.h"

#include <cstdio>
#include <string>

namespace Kivo {

// The largest file that the command-line tools read whole (packs, bundles).
constexpr int64_t MaxToolInputBytes = int64_t(1) << 30;

// A file read whole for a tool: false, after one line "path: message" on
// `err`, when it is missing, unreadable or larger than the limit.
bool readToolInput(const KString& path, KString& bytes, std::FILE* err);

// A pack file read whole and checked record by record: false, after one
// line, when it cannot be read or is no pack file.
bool readPackInput(const KString& path, PackFile& pack, std::FILE* err);

// The path's bytes for system calls (file names keep the bytes they came with).
std::string systemPathOf(const KString& path);

} // namespace Kivo
