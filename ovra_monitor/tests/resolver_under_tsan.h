// Whether a name lookup in a process of this build can be tested.
#ifndef OVRA_MONITOR_TESTS_RESOLVER_UNDER_TSAN_H_
#define OVRA_MONITOR_TESTS_RESOLVER_UNDER_TSAN_H_

namespace ovra::monitor::testing {

// The C library's resolver looks names up on threads it starts inside itself,
// out of the thread sanitizer's sight, and the sanitizer's allocator crashes
// the tool on them: under it, a test that has the tool resolve a name is
// skipped.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kResolverCrashesTheTool = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kResolverCrashesTheTool = true;
#else
inline constexpr bool kResolverCrashesTheTool = false;
#endif
#else
inline constexpr bool kResolverCrashesTheTool = false;
#endif
inline constexpr char kResolverCrashesWhy[] =
    "the resolver's own threads crash the tool under the thread sanitizer";

}  // namespace ovra::monitor::testing

#endif  // OVRA_MONITOR_TESTS_RESOLVER_UNDER_TSAN_H_
