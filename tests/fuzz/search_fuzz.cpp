// Fuzz target of the body search: the engine against the line-by-line model.
// Input: one byte of options (bit 0: match case; bits 1-3: block size; bit 4:
// the UTF-8 form only; bit 5: the body scanned in place, as a mapped file
// is; bit 6: あいまい検索; bit 7: the first match located, which must not
// change the answer), one byte of needle length, the needle, then the body.

#include "search/body_search.h"

#include "search/body_scan.h"

#include "../search/reference_body.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool matchCase = (data[0] & 1) != 0;
    constexpr std::size_t blockSizes[] = {1,  2,  3,    7,
                                          16, 64, 1000, mildas::search::detail::kBlockSize};
    const std::size_t blockSize = blockSizes[(data[0] >> 1) & 7];
    const std::size_t m = std::min<std::size_t>(data[1], size - 2);
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view needle = all.substr(2, m);
    const std::string_view body = all.substr(2 + m);

    namespace ref = mildas::search::reference;
    const bool utf8Only = (data[0] & 0x10) != 0;
    const bool fuzzy = (data[0] & 0x40) != 0;
    const auto forms = utf8Only ? mildas::search::Forms::Utf8Only : mildas::search::Forms::Both;
    const mildas::search::BodyPattern pattern(needle, matchCase,
                                              fuzzy ? mildas::search::Matching::Fuzzy
                                                    : mildas::search::Matching::Exact);
    const bool locate = (data[0] & 0x80) != 0;
    mildas::search::detail::HitRecorder recorder(mildas::search::HitPlace::Unit::Line);
    mildas::search::detail::HitRecorder* const r = locate ? &recorder : nullptr;
    bool got = false;
    if ((data[0] & 0x20) != 0) {
        // A copy of the body's exact size, so that a read past it is caught.
        const std::vector<unsigned char> bytes(body.begin(), body.end());
        mildas::search::detail::MemoryView view;
        view.data = bytes.data();
        view.size = bytes.size();
        got = mildas::search::detail::ScanMemory(view, pattern.needles(forms), blockSize, 0,
                                                 mildas::search::detail::kOpen,
                                                 r) == mildas::search::detail::Outcome::Match;
    } else {
        std::size_t pos = 0;
        const mildas::search::detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
            const std::size_t k = std::min(n, body.size() - pos);
            std::copy_n(body.data() + pos, k, buf);
            pos += k;
            return static_cast<long>(k);
        };
        got = mildas::search::detail::Scan(read, pattern.needles(forms), blockSize, 0,
                                           mildas::search::detail::kOpen,
                                           r) == mildas::search::detail::Outcome::Match;
    }
    if (locate) {
        // A snippet only of a hit, and its line within the body's.
        const std::optional<mildas::search::Snippet> where = recorder.Take();
        const auto lines = std::count(body.begin(), body.end(), '\r') +
                           std::count(body.begin(), body.end(), '\n') + 1;
        const bool lined = where && where->place.unit == mildas::search::HitPlace::Unit::Line;
        if ((where && !got) ||
            (lined && (where->place.number < 1 || where->place.number > lines))) {
            std::abort();
        }
    }
    const bool expected = fuzzy      ? ref::ReferenceFuzzy(body, needle, matchCase, utf8Only)
                          : utf8Only ? ref::ReferenceUtf8(body, needle, matchCase)
                                     : ref::ReferenceBody(body, needle, matchCase);
    if (got != expected) {
        std::abort();
    }
    return 0;
}
