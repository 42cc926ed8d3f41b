// Where the real-world files are: the folder named by the environment
// variable ZQPSD_CORPUS when it is set, else the build's setting
// (ZQPSD_CORPUS_DIR, by default ../shared/corpus beside the checkout).
// Tests that use them skip when the folder is absent.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace zqtest {

inline std::filesystem::path CorpusDir()
{
    const char* chosen = std::getenv("ZQPSD_CORPUS");
    return chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
                                                : std::filesystem::path(ZQPSD_CORPUS_DIR);
}

}  // namespace zqtest
