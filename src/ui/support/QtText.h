#pragma once
// Conversions at the edge between the catalogue's code page 932 bytes and the
// QString text of the screen, and the path helpers of the UI.

#include "platform/pathmap.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace mildas::ui {

// CP932 bytes to screen text; bytes that form no character show as U+FFFD.
QString FromCp932(std::string_view bytes);

// Screen text to CP932 bytes, or nothing when a character cannot be encoded.
std::optional<std::string> ToCp932Exact(const QString& text);

// Screen text to CP932 bytes, dropping characters that cannot be encoded.
std::string ToCp932(const QString& text);

// Number of CP932 bytes of text, or nothing when it cannot be encoded.
std::optional<std::size_t> Cp932Length(const QString& text);

// A path as screen text to its bytes for the file system.
std::string NativePath(const QString& path);
// The path as catalogue bytes, or nothing when it cannot go into a record
// unchanged: a character CP932 cannot hold, or more than 255 bytes.
std::optional<std::string> RecordPath(const QString& path);
// Where the file a path box names is on this computer (native bytes): its
// record bytes through map; text that no record can hold is a path of this
// computer as it is. Nothing for a Windows path no rule maps.
std::optional<std::string> LocalPath(const QString& path, const PathMap& map);
// The part after the last "/", and the part up to and including it.
QString FileNamePartOf(const QString& path);
QString FolderPartOf(const QString& path);

} // namespace mildas::ui
