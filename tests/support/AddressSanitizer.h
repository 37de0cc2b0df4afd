// Whether this build checks memory with AddressSanitizer: GCC says so with
// __SANITIZE_ADDRESS__, Clang only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PLEXORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLEXORA_ADDRESS_SANITIZER 1
#endif
#endif
