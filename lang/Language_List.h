#pragma once
#include <string>
#include <vector>

namespace tessora {

// The language files installed in Language_Path, for the language page:
// file names with extension (e.g. "English.lng"), without folder.
// Listed: regular files whose name ends in ".lng" (exactly, lower case),
// hidden (dot) files included. Skipped: folders, symbolic links, anything that
// is not a regular file, and files marked read-only: no write permission bit
// for anybody (chmod 444). Whether this user may write the file plays no part.
// Order: Sort_For_User (base/Text_Fold.h), by the whole file names.
// A missing or unreadable folder gives an empty list.
std::vector<std::string> List_Language_Files(const std::string& Language_Path);

// The flag picture of a language, as a file name inside Language_Path (no folder):
// "<language_name>.bmp" when that regular file exists, else "DefaultFlag.bmp"
// when that exists, else "" (the slot then shows the name alone).
std::string Flag_File_For(const std::string& Language_Path, const std::string& language_name);

// Several language folders in order of precedence (Language_Folders: the
// user's, then the shipped one). A name is found in the first folder that has
// an entry of that name, of any kind: a user's file hides a shipped file of
// the same name, also when the user's is not listed (read-only, a link).
// "" when no folder has it.
std::string Find_In_Folders(const std::vector<std::string>& folders, const std::string& file_name);

// The language files of all folders, each name once, by the rules above
// applied to the entry Find_In_Folders finds; sorted as above.
std::vector<std::string> List_Language_Files(const std::vector<std::string>& folders);

// The flag picture of a language as a full path: "<language_name>.bmp", else
// "DefaultFlag.bmp", each found through Find_In_Folders as a regular file; ""
// when there is none.
std::string Flag_Picture_For(const std::vector<std::string>& folders, const std::string& language_name);

// The language name of a listed file name: the name without its last four characters.
std::string Language_Name_Of(const std::string& file_name);

}  // namespace tessora
