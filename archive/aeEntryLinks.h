// Folder and link entries, as every extractor that stores them makes them: below the
// extraction folder only, never through a symbolic link an earlier entry made.
#pragma once
#include <optional>
#include <string>

class TUnBase;

// The archive name that a link stored in entry Name reaches: a symbolic link's ('2')
// Target is relative to Name's folder (absolute targets are refused), a hard link's ('1')
// is an archive name. Resolved by name; std::nullopt when it would lead out of the
// extraction folder.
std::optional<std::string> LinkDestination(const std::string& Name, char Type, const std::string& Target);

// Makes the link of one entry at Output (a symbolic link to Target as stored, or for Type
// '1' a hard link to the file Target), replacing what is there. Refused when a folder on
// the way below ExtractDir is a symlink. False (reported) when it cannot be made.
bool MakeEntryLink(TUnBase& Ex, const std::string& Output, char Type, const std::string& Target);

// A symbolic-link entry Name whose data are Target (as stored): made at Output when it cannot
// lead out of the extraction folder and the run writes files; otherwise nothing is made, and
// a link that would lead outside is reported (false).
bool MakeSymlinkEntry(TUnBase& Ex, const std::string& Name, const std::string& Target,
                      const std::string& Output);

// Creates the folder of a folder entry (Path from OutputPathFor) when writing files, so that
// empty folders are kept; nothing when a folder on the way below ExtractDir is a symlink. A
// folder that cannot be made is reported with the reason. A folder this entry made gets
// Mode, the permission bits the archive stored (-1: none), when the run ends.
void MakeEntryFolder(TUnBase& Ex, const std::string& Path, int Mode = -1);
