#pragma once
// Which members of a zipped document to read, and as which XML part type.

#include "search/extract/formats.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::extract {

// The members of a zip to read, in order, as (index in the archive, part).
struct ZipMember {
    std::size_t index;
    XmlPart part;
};

// The parts of a zipped document from the names of its members and the
// first bytes of its "mimetype" member (empty when there is none):
// OpenDocument, Office Open XML (word/, xl/, ppt/ after [Content_Types].xml)
// or EPUB. Empty when the zip is no such document.
std::vector<ZipMember> PlanZip(const std::vector<std::string>& names, std::string_view mimetype);

} // namespace mildas::extract
