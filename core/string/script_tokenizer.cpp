/*
 * Keeps the registered factory and name test in two process-wide atomics that create() and
 * isPropertyName() read.
 */
#include "core/string/script_tokenizer.h"

#include <atomic>

namespace {
std::atomic<ScriptTokenizer::Factory> g_factory{nullptr};
std::atomic<ScriptTokenizer::NameTest> g_nameTest{nullptr};
} // namespace

void ScriptTokenizer::setFactory(Factory factory, NameTest isPropertyName)
{
    // Stored before the factory, so a thread that reads the factory stored here also sees this
    // name test or a later one.
    g_nameTest.store(isPropertyName, std::memory_order_release);
    g_factory.store(factory, std::memory_order_release);
}

std::unique_ptr<ScriptTokenizer> ScriptTokenizer::create()
{
    const Factory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory() : nullptr;
}

bool ScriptTokenizer::isPropertyName(const KString& text)
{
    const NameTest test = g_nameTest.load(std::memory_order_acquire);
    return test && test(text);
}
