// The shared library's face: each pair of names leads to one body.
#include "zqpsd.h"

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

std::uintptr_t Address(const char* name)
{
    static void* const library = dlopen(ZQPSD_LIBRARY_PATH, RTLD_NOW);
    return library == nullptr ? 0 : reinterpret_cast<std::uintptr_t>(dlsym(library, name));
}

TEST(Exports, SecondNamesAreTheSameFunctions)
{
    // Looked up at run time: a compiler may assume two declared functions
    // differ and fold a direct comparison.
    const char* pairs[][2] = {{"ZqPsdLoad_GetVersion", "ZqPsd_GetVersion"},
                              {"ZqPsd_UnderScan", "ZqPsdLoad_UnderScan"},
                              {"ZqPsd_Minimize", "ZqPsdLoad_Minimize"}};
    for (const auto& pair : pairs) {
        ASSERT_NE(Address(pair[0]), 0u) << pair[0];
        EXPECT_EQ(Address(pair[0]), Address(pair[1])) << pair[1];
    }
}

}  // namespace
