#pragma once

#include "core/tests/support/process_output.h"

#include <string>

namespace KivoTest {

// The shell command of `kivo -compile` on mainFile (the executable named by
// KIVO_EXECUTABLE); with cacheHome, XDG_CACHE_HOME points there; wrapper
// goes before the executable (a `timeout 60 `, say).
inline std::string kivoCompileCommand(
    const std::string& mainFile, const std::string& cacheHome = {}, const std::string& wrapper = {})
{
    std::string command;
    if (!cacheHome.empty())
        command = "XDG_CACHE_HOME='" + cacheHome + "' ";
    return command + wrapper + std::string(KIVO_EXECUTABLE) + " -compile '" + mainFile + "'";
}

} // namespace KivoTest
