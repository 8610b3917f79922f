#pragma once
// The chapters of an EPUB as a reader opens them: the package is found
// through META-INF/container.xml wherever that lies in the zip (a top-level
// mimetype member is not needed), and its chapters are read in the order of
// the package's spine, each spine item found through the manifest.

#include "search/extract/zip_plan.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::extract {

// The bytes of the member at an index (capped by the reader), or nothing
// when it cannot be read.
using ReadMember = std::function<std::optional<std::string>(std::size_t index)>;

// The chapters of the EPUB among names, in spine order: the container is the
// member with the shortest name ending in "META-INF/container.xml"; its
// rootfile full-path is relative to the folder that holds META-INF, and the
// hrefs of the package relative to the package's own folder. Empty when
// there is no container, no package where it points, or no chapter of the
// spine among the members.
std::vector<ZipMember> PlanEpub(const std::vector<std::string>& names, const ReadMember& read);

// The parts of that, for the fuzz target: the rootfile paths of a container
// (packages first), and the hrefs of a package's spine items in spine order
// (those of content documents only: XHTML or HTML). Both read XML through
// expat and refuse entity declarations.
std::vector<std::string> ContainerRootfiles(std::string_view xml);
std::vector<std::string> PackageSpine(std::string_view opf);

// href resolved against a folder ("a/b/", or "" for the top): the fragment
// dropped, %XX decoded, "." and ".." segments applied; empty when it leaves
// the zip.
std::string ResolveHref(std::string_view folder, std::string_view href);

} // namespace mildas::extract
