#pragma once
// Both ends of the extraction helper's command line, included by the helper
// program and by the program that starts it: the options, their default
// values, and the exit codes by which the helper says how it ended.
//
//   mildas-extract [--cpu SECONDS] [--memory BYTES] [--output BYTES]
//                  [--ocr [--ocr-page-seconds SECONDS] [--ocr-pages PAGES]] [--idle] [FILE]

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

// Character recognition (OCR) of image files and of PDF pages that are
// images: off unless asked for, since a page takes seconds. The page limit
// is CPU time; a page over it gives no text. Pages past the cap are left out.
inline constexpr char kOcrOption[] = "--ocr";
inline constexpr char kOcrPageSecondsOption[] = "--ocr-page-seconds";
inline constexpr char kOcrPagesOption[] = "--ocr-pages";
// A clean A4 page at 300 dpi takes 2-3 s on one core: the limit leaves room
// for a dense or noisy page, the cap bounds a scanned book to minutes.
inline constexpr unsigned kDefaultOcrPageSeconds = 20;
inline constexpr unsigned kDefaultOcrPages = 50;
// The CPU and wall-clock time a run with OCR is given on top of the limits
// above, per page of the cap: the page limit and the layout analysis,
// orientation detection and rendering outside it.
inline constexpr unsigned kOcrPageOverheadSeconds = 5;

// Runs at the lowest priority (nice 19, idle I/O class), for work in the background.
inline constexpr char kIdleOption[] = "--idle";

inline constexpr int kExitText = 0;   // text written (possibly none)
inline constexpr int kExitUsage = 1;  // bad arguments, a limit not set, or a write error
inline constexpr int kExitNoText = 2; // no text: unknown kind, damaged, encrypted
// Text written, but the document has pages that are images (or is an image)
// and OCR was not asked for or could not start: a run with --ocr reads more.
inline constexpr int kExitOcrWanted = 3;

} // namespace mildas::extract::protocol
