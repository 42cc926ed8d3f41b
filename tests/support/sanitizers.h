// ZQPSD_TEST_SANITIZED is defined in builds with AddressSanitizer, whose
// tests allow for its cost in time and address space.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZQPSD_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQPSD_TEST_SANITIZED 1
#endif
#endif
