/*
 * Looks for a file that is no longer at its stored path, and for neighbours that moved with it.
 * FindMovedFile chooses up to two root folders and runs the same Walk over them in turn; the walks
 * add to one result and share the set of paths already found, while finished roots are handed on
 * so the next walk can skip them. Limits are shared out per root from one start time, and the
 * candidates are sorted once at the end. FindSameMove is a separate step for after a new place is
 * known: it reads only that one folder and tests the other stored paths against it.
 */
#include "platform/relink.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace mildas {

namespace {

using Clock = std::chrono::steady_clock;

// Changes only the bytes A to Z. The wanted name and the directory entries must both pass through
// it, since they are compared byte for byte afterwards.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return out;
}

// stat follows symbolic links, so a link to a folder counts as a folder here and can become a
// search root, although Walk does not enter such links below a root.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder above a native path ("/a/b" → "/a", "/a" → "/"); empty above "/".
std::string ParentOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") {
        return {};
    }
    // A slash at position 0 is the root itself and has to be kept, or "/a" would give an empty
    // text instead of "/".
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string Child(const std::string& folder, const char* name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

class DirCloser {
  public:
    // Takes ownership of the handle, which may be null, and so closes it on every continue and
    // early return of the loops using it.
    explicit DirCloser(DIR* d) : d_(d) {}
    ~DirCloser() {
        if (d_ != nullptr) {
            closedir(d_);
        }
    }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;
    DIR* get() const noexcept { return d_; }

  private:
    DIR* d_;
};

using FolderId = std::pair<dev_t, ino_t>;

// One breadth-first walk of a folder tree within its own limits.
class Walk {
  public:
    // Keeps references only, so the name, options, result and set must outlive the walk.
    Walk(const std::string& lowerName, const RelinkSearchOptions& options,
         RelinkSearchResult& result, std::set<std::string>& found)
        : name_(lowerName), options_(options), result_(result), found_(found) {}

    // Reads the tree under root, skipping the folders in skip; stops at
    // deadline or after maxFolders folders of this walk.
    SearchEnd Run(const std::string& root, Clock::time_point deadline, std::size_t maxFolders,
                  const std::set<FolderId>& skip) {
        // Folders are known by device and inode, so one reachable by two paths is read once and a
        // cycle cannot keep the walk going. The set belongs to this call alone; a later walk
        // learns of earlier ones only through skip.
        std::set<FolderId> seen;
        std::deque<std::string> queue{root};
        std::size_t folders = 0;
        while (!queue.empty()) {
            if (const SearchEnd end = Stop(deadline); end != SearchEnd::Complete) {
                return end;
            }
            // Reached only while folders are still queued, so a tree that ends exactly at the
            // limit is reported as Complete.
            if (folders >= maxFolders) {
                return SearchEnd::FolderLimit;
            }
            const std::string folder = std::move(queue.front());
            queue.pop_front();
            DirCloser dir(opendir(folder.c_str()));
            // A folder that cannot be opened is passed over without using up any of the folder
            // limit.
            if (dir.get() == nullptr) {
                continue;
            }
            struct stat self {};
            // The identity is taken from the opened handle, so it is that of the folder about to
            // be read. A skipped folder queues no children, which leaves out its whole subtree.
            if (fstat(dirfd(dir.get()), &self) != 0 ||
                !seen.emplace(self.st_dev, self.st_ino).second ||
                skip.count({self.st_dev, self.st_ino}) != 0) {
                continue;
            }
            // The local count is held against this walk's limit, while FoldersRead runs on over
            // all walks for the progress and the remaining share.
            ++folders;
            ++result_.FoldersRead;
            if (const SearchEnd end = Read(dir.get(), folder, queue, deadline);
                end != SearchEnd::Complete) {
                return end;
            }
            if (options_.OnProgress) {
                options_.OnProgress(result_.FoldersRead, folder);
            }
        }
        return SearchEnd::Complete;
    }

  private:
    // Complete here means that nothing asks the walk to stop. A cancel is reported ahead of an
    // expired deadline.
    SearchEnd Stop(Clock::time_point deadline) const {
        if (options_.Cancel != nullptr && options_.Cancel->load(std::memory_order_relaxed)) {
            return SearchEnd::Cancelled;
        }
        return Clock::now() >= deadline ? SearchEnd::TimeLimit : SearchEnd::Complete;
    }

    SearchEnd Read(DIR* dir, const std::string& folder, std::deque<std::string>& queue,
                   Clock::time_point deadline) {
        const int fd = dirfd(dir);
        std::size_t entries = 0;
        while (const dirent* e = readdir(dir)) {
            // A folder of very many files must not outlast the limits either.
            if (++entries % 512 == 0) {
                if (const SearchEnd end = Stop(deadline); end != SearchEnd::Complete) {
                    return end;
                }
            }
            const std::string_view entryName = e->d_name;
            if (entryName == "." || entryName == "..") {
                continue;
            }
            unsigned char type = e->d_type;
            struct stat st {};
            // Some file systems do not fill in the entry type, so it is asked for without
            // following links. Anything that is neither folder nor link is treated as a file.
            if (type == DT_UNKNOWN) {
                if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                // Only folders are held back by the leading dot; a file with such a name is still
                // compared.
                if (entryName.front() != '.') {
                    queue.push_back(Child(folder, e->d_name));
                }
                continue;
            }
            if (LowerAscii(entryName) != name_) {
                continue;
            }
            // A link to a file counts as the file; a link to a folder is never entered.
            if (fstatat(fd, e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) {
                continue;
            }
            std::string path = Child(folder, e->d_name);
            // The size is tested first, so a path is not recorded as found when there is no room
            // for it. A full list does not end the walk, which goes on reading up to its limits.
            if (result_.Candidates.size() < options_.MaxCandidates && found_.insert(path).second) {
                FoundFile f;
                f.Size = static_cast<std::uintmax_t>(st.st_size);
                f.ModifiedTime = st.st_mtime;
                f.Modified = datetime::FileLastWrite(path).value_or(0.0);
                // Moved only after FileLastWrite has used the path.
                f.Path = std::move(path);
                if (options_.OnFound) {
                    // Called in the order of finding, before the sort. The file is moved into the
                    // result right afterwards, so the reference holds only during the call.
                    options_.OnFound(f);
                }
                result_.Candidates.push_back(std::move(f));
            }
        }
        return SearchEnd::Complete;
    }

    const std::string& name_;
    const RelinkSearchOptions& options_;
    RelinkSearchResult& result_;
    std::set<std::string>& found_;
};

std::optional<FolderId> IdOf(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FolderId{st.st_dev, st.st_ino};
}

} // namespace

std::string NearestExistingFolder(std::string_view native) {
    std::string path(native);
    while (!path.empty()) {
        if (IsDirectory(path)) {
            return path;
        }
        // For "/a/b/c" with only "/a" present, this tries "/a/b/c", "/a/b" and "/a". ParentOf
        // shortens the path each time and gives an empty text above "/", so the loop ends.
        path = ParentOf(path);
    }
    return {};
}

RelinkSearchResult FindMovedFile(std::string_view stored, const PathMap& map,
                                 const RelinkSearchOptions& options) {
    RelinkSearchResult result;
    const std::string name = LowerAscii(NativeFromStored(stored.substr(StoredNameStart(stored))));
    // A stored path without a file name has nothing to match, and the result is empty with End at
    // Complete.
    if (name.empty()) {
        return result;
    }
    if (const auto mapped = map.Map(stored)) {
        // The whole file system is no place to search: "/" is left out.
        std::string nearest = NearestExistingFolder(ParentOf(*mapped));
        if (!nearest.empty() && nearest != "/") {
            result.Roots.push_back(std::move(nearest));
        }
    }
    std::string home = options.Home;
    if (home.empty()) {
        const char* env = std::getenv("HOME");
        home = env != nullptr ? env : "";
    }
    // Compared by device and inode, so a home folder spelled differently or reached through a link
    // is not added as a second root.
    if (!home.empty() && IsDirectory(home) &&
        (result.Roots.empty() || IdOf(home) != IdOf(result.Roots.front()))) {
        result.Roots.push_back(std::move(home));
    }

    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + options.TimeLimit;
    std::set<std::string> found;
    std::set<FolderId> done;
    Walk walk(name, options, result, found);
    for (std::size_t r = 0; r < result.Roots.size(); ++r) {
        const bool last = r + 1 == result.Roots.size();
        // Cannot go below zero, because each walk counts at most the maxFolders it was given out
        // of this remainder.
        const std::size_t foldersLeft = options.MaxFolders - result.FoldersRead;
        // Both deadlines count from the same start, so what the first walk leaves unused passes to
        // the last. With 3 seconds and 20000 folders, the first may take 1.5 seconds and 10000
        // folders; if it reads 400, the home gets 19600. A single root gets everything.
        const Clock::time_point deadline = last ? end : start + options.TimeLimit / 2;
        const std::size_t maxFolders = last ? foldersLeft : foldersLeft / 2;
        const SearchEnd stop = walk.Run(result.Roots[r], deadline, maxFolders, done);
        if (stop == SearchEnd::Cancelled) {
            result.End = stop;
            break;
        }
        if (stop == SearchEnd::Complete) {
            // A tree read to its end need not be read again under the home.
            if (const auto id = IdOf(result.Roots[r])) {
                // Only the root's own identity is needed, since a walk that skips a folder never
                // gets to what lies below it.
                done.insert(*id);
            }
        } else if (result.End == SearchEnd::Complete || last) {
            // A limit met by the first walk stays even if the last one completes, so End tells
            // that something was left unread. If both were stopped, the last reason stands.
            result.End = stop;
        }
    }
    SortCandidates(result.Candidates);
    return result;
}

void SortCandidates(std::vector<FoundFile>& candidates) {
    std::sort(candidates.begin(), candidates.end(), [](const FoundFile& a, const FoundFile& b) {
        if (a.ModifiedTime != b.ModifiedTime) {
            return a.ModifiedTime > b.ModifiedTime;
        }
        // std::sort does not keep equal elements in order, so the path settles files with the same
        // second.
        return a.Path < b.Path;
    });
}

std::vector<SameMoveHit> FindSameMove(std::string_view oldStored, std::string_view newPath,
                                      const std::vector<std::string_view>& otherStored,
                                      const PathMap& map) {
    std::vector<SameMoveHit> hits;
    const std::string_view oldFolder = oldStored.substr(0, StoredNameStart(oldStored));
    const std::size_t slash = newPath.rfind('/');
    // Without a folder on both sides there is no move to compare the other entries with.
    if (oldFolder.empty() || slash == std::string_view::npos) {
        return hits;
    }
    const std::string newFolder(newPath.substr(0, slash + 1));

    // The new folder's file names by their lower-case form, read once.
    std::unordered_map<std::string, std::string> names;
    if (DirCloser dir(opendir(newFolder.c_str())); dir.get() != nullptr) {
        while (const dirent* e = readdir(dir.get())) {
            // When names differ only in case, emplace keeps the one read first. Folders get in as
            // well, which is why the match is tested with NativeFileExists below.
            names.emplace(LowerAscii(e->d_name), e->d_name);
        }
    }
    for (std::size_t i = 0; i < otherStored.size(); ++i) {
        const std::string_view other = otherStored[i];
        const std::size_t nameStart = StoredNameStart(other);
        if (nameStart == other.size() || !SameStoredPath(other.substr(0, nameStart), oldFolder)) {
            continue;
        }
        // An entry whose file is still in place has not moved. One without any local path is not
        // ruled out here.
        if (const auto mapped = map.Map(other); mapped && NativeFileExists(*mapped)) {
            continue;
        }
        const std::string name = NativeFromStored(other.substr(nameStart));
        std::string candidate = newFolder + name;
        // The exact spelling is preferred; the look-up without case serves only when no such file
        // exists. If the folder could not be listed, names is empty and the exact spelling is the
        // only try.
        if (!NativeFileExists(candidate)) {
            const auto it = names.find(LowerAscii(name));
            if (it == names.end()) {
                continue;
            }
            candidate = newFolder + it->second;
            if (!NativeFileExists(candidate)) {
                continue;
            }
        }
        // The stored form is made before candidate is moved into the hit. The index i refers to
        // the caller's list, whose entries need not all give a hit.
        if (auto storedForm = map.StoredPathFor(candidate)) {
            hits.push_back({i, std::move(candidate), std::move(*storedForm)});
        }
    }
    return hits;
}

} // namespace mildas
