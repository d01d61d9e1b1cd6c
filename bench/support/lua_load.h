#pragma once

// The Lua side of the benchmarks that compare compiling a project with
// loading the same code as one Lua chunk.

#include "bench/support/bench_timing.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

namespace KivoBench {

// Times luaL_loadbuffer of the source (Lua's compile) in a fresh state, then
// runs the chunk and gives in *count the length of the table it returns, so
// the caller can check that both sides made the same number of functions
// (0 when the chunk does not load or run). Answers the load's seconds.
inline double timeLuaLoad(const std::string& source, const char* chunkName, int* count)
{
    lua_State* state = luaL_newstate();
    const Clock::time_point start = Clock::now();
    const int status = luaL_loadbuffer(state, source.data(), source.size(), chunkName);
    const double time = seconds(start);
    *count = 0;
    if (status == LUA_OK) {
        luaL_openlibs(state);
        if (lua_pcall(state, 0, 1, 0) == LUA_OK)
            *count = int(luaL_len(state, -1));
    }
    lua_close(state);
    return time;
}

} // namespace KivoBench
