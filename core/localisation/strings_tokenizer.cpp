/*
 * Keeps one process-wide factory pointer in an atomic, so registering a factory and creating
 * tokenizers can happen on different threads without a lock.
 */
#include "core/localisation/strings_tokenizer.h"

#include <atomic>

namespace {
std::atomic<StringsTokenizer::Factory> g_factory{nullptr};
} // namespace

void StringsTokenizer::setFactory(Factory factory)
{
    g_factory.store(factory, std::memory_order_release);
}

std::unique_ptr<StringsTokenizer> StringsTokenizer::create()
{
    const Factory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory() : nullptr;
}
