// The pixel utilities' exports. Each pair of names is one function: they need
// no reader or writer, throw nothing and report no status.
#include "pixels/pixel_utils.h"

extern "C" {

ZQPSD_API void ZQPSD_CALL ZqPsd_UnderScan(void* pixels, RECT* rect, const RECT* clip)
{
    zq::UnderScan(pixels, rect, clip);
}
#ifndef _WIN32
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_UnderScan(void* pixels, RECT* rect, const RECT* clip)
    __attribute__((alias("ZqPsd_UnderScan")));
#endif

ZQPSD_API void ZQPSD_CALL ZqPsd_Minimize(void* pixels, RECT* rect)
{
    zq::Minimize(pixels, rect);
}
#ifndef _WIN32
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Minimize(void* pixels, RECT* rect)
    __attribute__((alias("ZqPsd_Minimize")));
#endif

}  // extern "C"
