#pragma once
// Converting a version 0.2 catalogue file in place: MILDAS.DAT is copied to
// MILDAS.V02, converted into MILDAS.NEW, and MILDAS.NEW then replaces
// MILDAS.DAT.

#include "converter/file_ops.h"

#include <string>
#include <string_view>

namespace milcnv {

enum class Outcome {
    Converted,        // MILDAS.DAT holds the converted catalogue
    BackupFailed,     // nothing was converted; MILDAS.DAT is unchanged
    ConversionFailed, // MILDAS.DAT is unchanged, MILDAS.V02 is a full copy
};

// dir exactly as the user typed it, then "/" and the file name.
std::string FileIn(std::string_view dir, std::string_view name);

// Copies from to to in blocks of 2048 bytes and flushes the copy to disk.
// False when from cannot be opened for reading and writing, to cannot be
// created, or any read, write or close fails.
bool CopyBackup(FileOps& ops, const std::string& from, const std::string& to);

// Reads the version 0.2 catalogue at from and writes it converted to to,
// flushed to disk. False on any error, including input that ends before its
// counts say it should.
bool WriteConverted(FileOps& ops, const std::string& from, const std::string& to);

// The whole run in directory dir: backup, conversion, replacement.
Outcome ConvertCatalogue(FileOps& ops, std::string_view dir);

} // namespace milcnv
