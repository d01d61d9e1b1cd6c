#pragma once

// A test whose XDG_CACHE_HOME is a scratch folder of its own (m_folder), put
// back as it was when the test ends.

#include "core/tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace KivoTest {

class CacheHomeFixture : public ::testing::Test {
protected:
    explicit CacheHomeFixture(const char* folderName) : m_folderName(folderName) { }
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_saved = old ? old : "";
        m_hadValue = old != nullptr;
        m_folder = KivoTest::scratchFolder(m_folderName);
        ASSERT_FALSE(m_folder.empty());
        setenv("XDG_CACHE_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadValue)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    std::string m_folder;

private:
    const char* m_folderName;
    std::string m_saved;
    bool m_hadValue = false;
};

} // namespace KivoTest
