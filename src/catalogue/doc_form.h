#pragma once
// The record that the document information dialog makes, for registering
// and editing alike. Plain C++: the dialog's answer arrives as CP932 bytes.

#include "catalogue/docinfo.h"

#include <optional>
#include <string>

namespace mildas {

// What the document information dialog holds after OK.
struct DocForm {
    // The path box as record bytes; nothing when the box's text cannot go
    // into a record unchanged (the record keeps its path).
    std::optional<std::string> PathName;
    std::string DocName;
    std::string Memo;
    bool FindBody = false;
    int Marker = -1; // the selected marker item (0 = none, 1..5), -1 when none is selected
};

// The form the dialog opens with to edit doc: its path, name and memo, the
// body-search switch on when FindBody is 1, its marker as the item to select.
DocForm DocFormOf(const TDocInfo& doc);

// base with the dialog's answer applied: the path when there is one; name
// and memo cut to their fields on a character boundary; an empty name
// replaced by the file-name part of the path; the marker only when an item
// is selected; the body-search switch as 1 or 0. Dates, count and the found
// mark stay as in base: the caller reads the file's update date.
TDocInfo ApplyDocForm(TDocInfo base, const DocForm& form) noexcept;

} // namespace mildas
