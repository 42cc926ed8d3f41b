// The reader's failure: one status code, raised by value. CZqPsdLoad names
// it CZqPsdLoad::CException; it stands alone so that the byte cursor, which
// every parse uses, can raise it too.
#pragma once

#include <cstdint>

namespace zq {

class CZqPsdLoadException {
public:
    std::int32_t code;
};

}  // namespace zq
