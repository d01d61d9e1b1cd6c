#pragma once

// The base of programs that run as dependents of cells.
class LiveProgram { };
