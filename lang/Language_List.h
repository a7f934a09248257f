#pragma once
#include <string>
#include <vector>

namespace tessora {

// The language files installed in Language_Path, for the language page:
// file names with extension (e.g. "English.lng"), without folder.
// Listed: regular files whose name ends in ".lng" (exactly, lower case),
// hidden (dot) files included. Skipped: folders, symbolic links, anything that
// is not a regular file, and read-only files: no write permission bit for
// anybody, or not writable by this process (so a chmod 444 file is skipped
// also when the program runs as root).
// Order: whole file names without regard to case, in the user's locale order
// (LC_COLLATE of the environment; plain code-point order when that locale is
// unavailable); names that compare equal keep a fixed order by their bytes.
// A missing or unreadable folder gives an empty list.
std::vector<std::string> List_Language_Files(const std::string& Language_Path);

// The flag picture of a language, as a file name inside Language_Path (no folder):
// "<language_name>.bmp" when that regular file exists, else "DefaultFlag.bmp"
// when that exists, else "" (the slot then shows the name alone).
std::string Flag_File_For(const std::string& Language_Path, const std::string& language_name);

// The language name of a listed file name: the name without its last four characters.
std::string Language_Name_Of(const std::string& file_name);

}  // namespace tessora
