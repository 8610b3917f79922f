#pragma once
// What the text cache records for a run of the helper, and the budget of the
// one more try a document killed at the wall-clock limit gets (from the
// background queue; a search does not wait for it).
//
//   EntryInfo info;
//   if (cache.Lookup(key, &st, &info) && info.RetryWithLargerBudget()) {
//       RunHelper(helper, in, out, LargerBudget(limits)) and store
//       EntryInfoOf(result, info.attempts + 1)
//   }

#include "search/extract/helper_run.h"
#include "search/extract/text_cache.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace mildas::extract {

// Nothing for a helper that could not be started or whose end was not
// collected: that says nothing of the document and is not remembered.
inline std::optional<EntryInfo> EntryInfoOf(HelperResult result, int attempts = 1) {
    const auto n =
        static_cast<std::uint8_t>(attempts < 1                                          ? 1
                                  : attempts > std::numeric_limits<std::uint8_t>::max() ? 255
                                                                                        : attempts);
    switch (result) {
    case HelperResult::Text:
    case HelperResult::TextOcrWanted:
        return EntryInfo{NoTextReason::None, n};
    case HelperResult::NoText:
        return EntryInfo{NoTextReason::NoText, n};
    case HelperResult::Killed:
        return EntryInfo{NoTextReason::Limit, n};
    case HelperResult::TimedOut:
        return EntryInfo{NoTextReason::TimedOut, n};
    case HelperResult::Failed:
    case HelperResult::Stopped: // cut short: nothing is known of the document
        break;
    }
    return std::nullopt;
}

// The retry's limits: four times the wall-clock and CPU time.
inline HelperLimits LargerBudget(HelperLimits limits) {
    constexpr int Factor = 4;
    limits.wallMilliseconds = limits.wallMilliseconds > std::numeric_limits<int>::max() / Factor
                                  ? std::numeric_limits<int>::max()
                                  : limits.wallMilliseconds * Factor;
    limits.cpuSeconds *= Factor;
    return limits;
}

} // namespace mildas::extract
