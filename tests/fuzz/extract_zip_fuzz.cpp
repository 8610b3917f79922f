// Fuzz target of the zipped documents: the choice of members from their
// names and the reading of a zip in memory with small caps. Input: the zip.
// The member names of the input, split at NUL bytes, also go to the member
// choice, whose every index must name a member.

#include "extract_sink_check.h"
#include "search/extract/formats.h"
#include "search/extract/zip_plan.h"
#include "search/extract/zip_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> names;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= bytes.size() && names.size() < 64; ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            names.emplace_back(bytes.substr(from, std::min<std::size_t>(i - from, 64)));
            from = i + 1;
        }
    }
    const std::string mimetype = names.empty() ? std::string() : names.front();
    for (const ZipMember& m : PlanZip(names, mimetype)) {
        if (m.index >= names.size()) {
            std::abort();
        }
    }

    ZipLimits caps;
    caps.memberBytes = 1 << 20;
    caps.totalBytes = 4 << 20;
    fuzz::CheckedSink out;
    ExtractZipMemory(bytes, out.sink(), caps);
    out.Check();
    return 0;
}
