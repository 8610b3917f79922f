// Reads path rules from an arbitrary settings file and maps arbitrary stored
// paths, checking what must hold for any input: rules read are written back
// and read again unchanged, and a stored form found for a native path maps
// back to that path.
//
// Input: the settings file's bytes, a NUL byte, then stored paths one a line.

#include "platform/pathmap.h"
#include "platform/profile.h"

#include <cstdint>
#include <cstdlib>

using namespace mildas;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    Profile profile = Profile::Parse(input.substr(0, nul));
    std::string_view paths =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    const PathMapSettings read = ReadPathMap(profile);
    if (read.Map.Rules().size() + read.UnreadableKeys.size() > PathMap::MaxRules) {
        std::abort();
    }
    for (const PathRule& rule : read.Map.Rules()) {
        if (CheckRule(rule) != RuleProblem::None) {
            std::abort();
        }
    }
    if (!WritePathMap(profile, read.Map.Rules())) {
        std::abort();
    }
    const PathMapSettings again = ReadPathMap(Profile::Parse(profile.Serialize()));
    if (again.Map.Rules() != read.Map.Rules() || again.UnreadableKeys != read.UnreadableKeys) {
        std::abort();
    }

    while (!paths.empty()) {
        const std::size_t end = paths.find('\n');
        const std::string_view stored = paths.substr(0, end);
        paths.remove_prefix(end == std::string_view::npos ? paths.size() : end + 1);
        const auto native = read.Map.Map(stored);
        if (!native) {
            continue;
        }
        if (const auto back = read.Map.StoredPathFor(*native)) {
            if (back->size() > 255 || read.Map.Map(*back) != native) {
                std::abort();
            }
        }
    }
    return 0;
}
