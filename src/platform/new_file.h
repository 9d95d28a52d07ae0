// Writes a file that did not exist before into a folder the user named. The folder is taken as
// it is, but the name must be a plain file name of ours: no separator, nothing that climbs out.
#pragma once

#include <string>

enum class NewFileResult { kWritten, kFolderMissing, kNotWritable, kFull, kExists, kBadName, kFailed };

// folder and name are UTF-8. Never replaces a file; a partly written file is removed.
NewFileResult WriteNewFile(const std::string& folder, const std::string& name, const std::string& contents);

// What the user reads about a result, e.g. "folder missing".
const char* NewFileResultText(NewFileResult result);

// The current time in UTC as "2026-12-19 18:04:11 UTC" (date) and "20261219-180411" (for names).
std::string UtcNowText(bool forFileName);
