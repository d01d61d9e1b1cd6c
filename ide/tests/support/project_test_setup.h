#pragma once

// The set-up of tests that compile projects: the checkout's fixture source
// root, the main loop, the built-in component types, and a scratch folder
// named after the running test.

#include "core/eventloop/event_loop.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace IdeTest {

// Answers the scratch folder "<prefix><test name>".
inline std::string setUpProjectTest(const std::string& prefix)
{
    useFixtureSourceRoot();
    EventLoop::initMainLoop();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    return scratch(prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

} // namespace IdeTest
