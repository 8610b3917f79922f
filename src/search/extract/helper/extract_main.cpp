// mildas-extract: writes the text of one document to standard output for the
// body search, as lines of UTF-8 ended by CR LF. The document is the file
// named by the last argument, or standard input. It runs as a process of its
// own so that a parser that crashes, loops or eats memory on a bad document
// costs only this process; the limits are set before any byte is read. Its
// options, their defaults and its exit codes are in helper_protocol.h.
// With --ocr it also recognises the text of image files and of PDF pages
// that are images (ocr.h).

#include "platform/fd_io.h"
#include "search/extract/formats.h"
#include "search/extract/helper/ocr.h"
#include "search/extract/helper/pdf_text.h"
#include "search/extract/helper_protocol.h"
#include "search/extract/html_text.h"
#include "search/extract/jp_text.h"
#include "search/extract/text_sink.h"
#include "search/extract/zip_text.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mildas::extract;
using protocol::kExitNoText;
using protocol::kExitOcrWanted;
using protocol::kExitText;
using protocol::kExitUsage;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

bool Limit(int resource, rlim_t value, rlim_t hardExtra) {
    const rlimit r{value, value + hardExtra};
    return ::setrlimit(resource, &r) == 0;
}

bool WriteOut(std::string_view s) {
    return mildas::files::WriteFull(STDOUT_FILENO, s.data(), s.size());
}

// Feeds the rest of fd to parser in pieces.
bool Stream(int fd, Parser& parser, std::string_view head) {
    if (!parser.Feed(head)) {
        return false;
    }
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = mildas::files::ReadSome(fd, buf.data(), buf.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return parser.End();
        }
        if (!parser.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
    }
}

// Character recognition of one document: whether a page wanted it, and the
// engine when it was asked for.
struct Recognition {
    std::unique_ptr<Ocr> ocr;
    bool wanted = false;
    // Whether all that was wanted was read (or left out for the page cap).
    bool Done() const { return !wanted || (ocr && ocr->Available()); }
};

bool Extract(int fd, TextSink& sink, Recognition& rec) {
    std::string head(kSniffBytes, '\0');
    // A read error is taken as no head: no kind, no text.
    const ssize_t got = std::max<ssize_t>(mildas::files::ReadFull(fd, head.data(), head.size()), 0);
    const std::string_view h(head.data(), static_cast<std::size_t>(got));
    switch (DetectKind(h)) {
    case Kind::Pdf:
        return ExtractPdf("/proc/self/fd/" + std::to_string(fd), sink,
                          [&](PDFDoc& doc, int page, const PdfPage& words, std::size_t textChars) {
                              if (!PdfPageWantsOcr(doc, page, words, textChars)) {
                                  return false;
                              }
                              rec.wanted = true;
                              return rec.ocr && rec.ocr->RecognisePdfPage(doc, page, sink);
                          });
    case Kind::Image:
        rec.wanted = true;
        return rec.ocr && rec.ocr->ImageFile(fd, sink);
    case Kind::Zip:
        return ExtractZipFd(fd, sink);
    case Kind::Rtf:
        return Stream(fd, *MakeRtfParser(sink), h);
    case Kind::Utf16Le:
        return Stream(fd, *MakeUtf16Parser(sink, false), h);
    case Kind::Utf16Be:
        return Stream(fd, *MakeUtf16Parser(sink, true), h);
    case Kind::Ole2:
        return Stream(fd, *MakeOleParser(sink), h);
    case Kind::Html:
        return Stream(fd, *MakeHtmlParser(sink), h);
    case Kind::EucJp:
        return Stream(fd, *MakeJpTextParser(sink, Encoding::EucJp), h);
    case Kind::Jis:
        return Stream(fd, *MakeJpTextParser(sink, Encoding::Jis), h);
    case Kind::None:
        break;
    }
    return false;
}

bool Number(std::string_view s, unsigned long long& n) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size();
}

// The lowest CPU and I/O priority (the idle I/O class has no glibc wrapper).
void Idle() {
    ::setpriority(PRIO_PROCESS, 0, 19);
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
}

// Tesseract runs its networks on OpenMP threads, which read their number
// from the environment as the library loads: the program starts again with
// one thread, since documents are recognised side by side in processes.
void OneOcrThread(char** argv) {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit != nullptr && std::string_view(limit) == "1") {
        return;
    }
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) == 0) {
        ::execv("/proc/self/exe", argv); // only returns when it failed: go on as we are
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long cpu = protocol::kDefaultCpuSeconds;
    unsigned long long memory = protocol::kDefaultMemoryBytes;
    unsigned long long output = protocol::kDefaultOutputBytes;
    unsigned long long pageSeconds = protocol::kDefaultOcrPageSeconds;
    unsigned long long ocrPages = protocol::kDefaultOcrPages;
    bool ocr = false;
    bool idle = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        unsigned long long* target = a == protocol::kCpuOption              ? &cpu
                                     : a == protocol::kMemoryOption         ? &memory
                                     : a == protocol::kOutputOption         ? &output
                                     : a == protocol::kOcrPageSecondsOption ? &pageSeconds
                                     : a == protocol::kOcrPagesOption       ? &ocrPages
                                                                            : nullptr;
        if (a == protocol::kOcrOption) {
            ocr = true;
        } else if (a == protocol::kIdleOption) {
            idle = true;
        } else if (target != nullptr) {
            if (i + 1 >= argc || !Number(argv[i + 1], *target)) {
                std::fprintf(stderr, "mildas-extract: bad value for %s\n", argv[i]);
                return kExitUsage;
            }
            ++i;
        } else if (path == nullptr && !a.empty() && a[0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr,
                         "usage: mildas-extract [%s S] [%s B] [%s B] [%s [%s S] [%s N]] [%s] "
                         "[FILE]\n",
                         protocol::kCpuOption, protocol::kMemoryOption, protocol::kOutputOption,
                         protocol::kOcrOption, protocol::kOcrPageSecondsOption,
                         protocol::kOcrPagesOption, protocol::kIdleOption);
            return kExitUsage;
        }
    }
    if (pageSeconds > 24 * 3600 || ocrPages > 1000000) {
        std::fprintf(stderr, "mildas-extract: OCR limits out of range\n");
        return kExitUsage;
    }
    if (ocr) {
        OneOcrThread(argv);
    }
    if (idle) {
        Idle();
    }
    // CPU time and output size are kernel limits: past them the process is
    // killed (SIGXCPU, SIGXFSZ). The address-space limit cannot apply under
    // AddressSanitizer, whose shadow memory reserves terabytes.
    std::signal(SIGXFSZ, SIG_DFL);
    if (!Limit(RLIMIT_CPU, cpu, 1) || !Limit(RLIMIT_FSIZE, output, 0) ||
        (!kAddressSanitizer && !Limit(RLIMIT_AS, memory, 0)) || !Limit(RLIMIT_CORE, 0, 0)) {
        std::perror("mildas-extract: setrlimit");
        return kExitUsage;
    }

    int fd = STDIN_FILENO;
    if (path != nullptr) {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            return kExitNoText;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return kExitNoText; // only regular files: a FIFO or device would block or never end
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    TextSink sink(WriteOut);
    Recognition rec;
    if (ocr) {
        rec.ocr = std::make_unique<Ocr>(
            OcrSettings{static_cast<unsigned>(pageSeconds), static_cast<unsigned>(ocrPages)});
    }
    const bool ok = Extract(fd, sink, rec);
    if (!sink.Finish()) {
        return kExitUsage;
    }
    if (!rec.Done()) {
        return kExitOcrWanted;
    }
    return ok ? kExitText : kExitNoText;
}
