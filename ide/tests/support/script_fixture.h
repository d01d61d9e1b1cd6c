#pragma once

// Compiles a folder of fixtures/ (its App.kivo and the components beside
// it) with the environment's item types and answers the root object of a
// new context, or null after printing the compile errors. The type
// registries are process-wide, so tests call it in a child process.

#include <string>

class Object;

namespace IdeTest {

Object* compileScriptFixture(const std::string& fixture);

} // namespace IdeTest
