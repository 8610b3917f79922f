#pragma once
// Both ends of the extraction helper's command line, included by the helper
// program and by the program that starts it: the options, their default
// values, and the exit codes by which the helper says how it ended.
//
//   mildas-extract [--cpu SECONDS] [--memory BYTES] [--output BYTES] [FILE]

#include <cstdint>

namespace mildas::extract::protocol {

// The helper sets each as a kernel limit on itself before it reads a byte.
inline constexpr char kCpuOption[] = "--cpu";       // CPU seconds (RLIMIT_CPU)
inline constexpr char kMemoryOption[] = "--memory"; // bytes of address space (RLIMIT_AS)
inline constexpr char kOutputOption[] = "--output"; // bytes of text written (RLIMIT_FSIZE)

inline constexpr unsigned kDefaultCpuSeconds = 20;
inline constexpr std::uint64_t kDefaultMemoryBytes = 1ull << 30;
inline constexpr std::uint64_t kDefaultOutputBytes = 64ull << 20;
// The starting side's wall clock, after which it kills the helper.
inline constexpr int kDefaultWallMilliseconds = 30000;

inline constexpr int kExitText = 0;   // text written (possibly none)
inline constexpr int kExitUsage = 1;  // bad arguments, a limit not set, or a write error
inline constexpr int kExitNoText = 2; // no text: unknown kind, damaged, encrypted

} // namespace mildas::extract::protocol
