#pragma once
// Finding a moved file again: the same file name (letter case ignored) under
// the nearest existing folder above where the file was, then under the home
// folder, bounded in time and in folders read; and the other entries of the
// old folder that moved along to the new one.

#include "platform/datetime.h"
#include "platform/pathmap.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

struct FoundFile {
    std::string Path; // native bytes
    std::uintmax_t Size = 0;
    datetime::DateTime Modified = 0; // as the record's UpdateDate holds it
    std::time_t ModifiedTime = 0;    // for the order, to the second
};

struct RelinkSearchOptions {
    std::chrono::steady_clock::duration TimeLimit = std::chrono::seconds(3);
    std::size_t MaxFolders = 20000;
    std::size_t MaxCandidates = 200;
    // The home folder; empty: $HOME.
    std::string Home;
    // Set from another thread to stop the search soon; may be null.
    const std::atomic<bool>* Cancel = nullptr;
    // Called on the searching thread after each folder read, with the number
    // of folders read so far and the folder's native path.
    std::function<void(std::size_t folders, const std::string& folder)> OnProgress;
    // Called on the searching thread with each candidate as it is found.
    std::function<void(const FoundFile& file)> OnFound;
};

enum class SearchEnd {
    Complete,    // every folder of both places was read
    TimeLimit,   // stopped at the time limit
    FolderLimit, // stopped at the folder limit
    Cancelled,
};

struct RelinkSearchResult {
    std::vector<FoundFile> Candidates; // newest first
    SearchEnd End = SearchEnd::Complete;
    std::size_t FoldersRead = 0;
    // The folders searched, in order (the nearest existing ancestor, the home).
    std::vector<std::string> Roots;
};

// Looks for files named like the stored path's file (single-byte letters
// without case). Folders are read breadth first, nearer ones first; folders
// whose name begins with "." and symbolic links to folders are not entered,
// and no folder is read twice. When both places are searched, the first gets
// half of each limit. A stored path with no local path is looked for in the
// home folder only.
RelinkSearchResult FindMovedFile(std::string_view stored, const PathMap& map,
                                 const RelinkSearchOptions& options = {});

// The order of the candidates: newest first, then by path.
void SortCandidates(std::vector<FoundFile>& candidates);

// The nearest folder above the native path that exists (the path's own
// folder if it exists); empty when there is none.
std::string NearestExistingFolder(std::string_view native);

struct SameMoveHit {
    std::size_t Index;     // into the list of stored paths given
    std::string NewPath;   // native path of the file in the new folder
    std::string NewStored; // its stored form (PathMap::StoredPathFor)
};

// After the file of oldStored was found at newPath: which of otherStored stood
// in the same stored folder, have no file any more, and have a file of their
// name (letter case ignored) in newPath's folder. Only entries whose new path
// has a stored form are given.
std::vector<SameMoveHit> FindSameMove(std::string_view oldStored, std::string_view newPath,
                                      const std::vector<std::string_view>& otherStored,
                                      const PathMap& map);

} // namespace mildas
