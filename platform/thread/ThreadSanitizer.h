// Whether this build checks threads with ThreadSanitizer: GCC says so with
// __SANITIZE_THREAD__, Clang only through __has_feature.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define PLEXORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLEXORA_THREAD_SANITIZER 1
#endif
#endif
