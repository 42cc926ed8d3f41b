// The pixel utilities' exports. Each pair of names is one function: they need
// no reader or writer and report no status.
#include "interface/guard.h"
#include "legacy/pixel_utils.h"

extern "C" {

ZQPSD_API void ZQPSD_CALL ZqPsd_UnderScan(void* pixels, RECT* rect, const RECT* clip)
{
    zq::Guard([&] {
        zq::UnderScan(pixels, rect, clip);
        return ZQPSD_OK;
    });
}
#ifndef _WIN32
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_UnderScan(void* pixels, RECT* rect, const RECT* clip)
    __attribute__((alias("ZqPsd_UnderScan")));
#endif

ZQPSD_API void ZQPSD_CALL ZqPsd_Minimize(void* pixels, RECT* rect)
{
    zq::Guard([&] {
        zq::Minimize(pixels, rect);
        return ZQPSD_OK;
    });
}
#ifndef _WIN32
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Minimize(void* pixels, RECT* rect)
    __attribute__((alias("ZqPsd_Minimize")));
#endif

}  // extern "C"
