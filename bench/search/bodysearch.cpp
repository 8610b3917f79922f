// Command-line driver of the body search for the benchmark: prints the files
// whose body holds the pattern, one a line, like grep -l.
//
//   bodysearch [-i] [-a] [-u] [-j N] [-x] [-m] [-b N] [-p N] [-M N|never] PATTERN FILE...
//     -i  ignore letter case        -j N  threads (default 1; 0: the machine's)
//     -a  あいまい検索 (fuzzy)       -u    the UTF-8 form only (extracted text)
//     -x  PATTERN is hex bytes, e.g. EAA2 for a code page 932 character
//     -m  print the peak resident memory and the page faults to standard error
//     -b, -p, -M  the block size of reads, the part size of split files and
//         the smallest file that is mapped, in bytes (the engine's by default)

#include "search/body_search.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

int Usage() {
    std::fputs("usage: bodysearch [-i] [-a] [-u] [-j N] [-x] [-m] [-b N] [-p N] [-M N|never] "
               "PATTERN FILE...\n",
               stderr);
    return 2;
}

bool FromHex(const char* hex, std::string& out) {
    const std::size_t n = std::strlen(hex);
    if (n % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < n; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        if (end != pair + 2) {
            return false;
        }
        out += static_cast<char>(v);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool ignoreCase = false, hex = false, memory = false, fuzzy = false, utf8Only = false;
    unsigned threads = 1;
    mildas::search::detail::Tuning tuning;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; ++i) {
        const std::string opt = argv[i];
        if (opt == "-i") {
            ignoreCase = true;
        } else if (opt == "-x") {
            hex = true;
        } else if (opt == "-m") {
            memory = true;
        } else if (opt == "-a") {
            fuzzy = true;
        } else if (opt == "-u") {
            utf8Only = true;
        } else if (opt == "-j" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (opt == "-b" && i + 1 < argc) {
            tuning.blockSize = std::strtoul(argv[++i], nullptr, 10);
        } else if (opt == "-p" && i + 1 < argc) {
            tuning.partSize = std::strtoul(argv[++i], nullptr, 10);
        } else if (opt == "-M" && i + 1 < argc) {
            const std::string v = argv[++i];
            tuning.mapMin = v == "never" ? SIZE_MAX : std::strtoul(v.c_str(), nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (argc - i < 2) {
        return Usage();
    }
    std::string pattern;
    if (hex) {
        if (!FromHex(argv[i], pattern)) {
            return Usage();
        }
    } else {
        pattern = argv[i];
    }
    const std::vector<std::string> files(argv + i + 1, argv + argc);

    namespace search = mildas::search;
    const search::BodyPattern body(pattern, !ignoreCase,
                                   fuzzy ? search::Matching::Fuzzy : search::Matching::Exact);
    std::vector<bool> found;
    if (utf8Only) {
        for (const std::string& f : files) {
            found.push_back(search::SearchBodyFile(f, body, search::Forms::Utf8Only));
        }
    } else {
        found = search::detail::SearchFiles(files, body, threads, {}, {}, tuning);
    }
    bool any = false;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (found[k]) {
            std::printf("%s\n", files[k].c_str());
            any = true;
        }
    }
    if (memory) {
        // VmHWM is this program's own peak; ru_maxrss would also count the
        // parent the program was forked from.
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        long kib = -1;
        while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                kib = std::strtol(line + 6, nullptr, 10);
            }
        }
        if (status != nullptr) {
            std::fclose(status);
        }
        // Minor faults: how many times the pages of a map were mapped in.
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "peak resident memory: %ld KiB, page faults: %ld\n", kib,
                     usage.ru_minflt);
    }
    return any ? 0 : 1;
}
