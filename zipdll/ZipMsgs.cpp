/*
 * Maps message numbers to fixed English texts, and turns the errno of a failed write into wording
 * a user can act on. The texts sit in one table ordered by id, the build checks that order, and a
 * binary search looks them up. Some texts hold printf-style placeholders such as %s or %.1d, which
 * callers fill in themselves. Both functions only read constant data, so they can be called in any
 * order.
 */
#include "zipdll/ZipMsgs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace zipfront {

namespace {

// One table row. The text points to a string literal with static storage, so the pointer a lookup
// returns stays valid for the whole run.
struct MsgEntry {
    int id;
    const char* text;
};

// Sorted by id.
constexpr MsgEntry kMessages[] = {
    {10101, "Fatal Error in ZipDLL.DLL: abort exception"},
    {10102, "Error - no zip file specified!"},
    {10103, "Requested memory not available"},
    {10104, "Error - passwords do NOT match\nPassword ignored"},
    {10105, "Copying: "},
    {10140, "Error while copying the SFX header"},
    {10141, "Rename is not implemented for a spanned zip file"},
    {10142, "Processing: "},
    {10143, " renamed to: "},
    {10150, "Error - no add password given"},
    {10151, "Error - no extract password given"},
    {10152, "&Ok"},
    {10153, "&Cancel"},
    {10154, "Password"},
    {10155, "Enter Password "},
    {10156, "Confirm Password "},
    {10201, "Seek error reading Zip archive!"},
    {10202, "Unknown error in List() function\n"},
    {10203, "Warning - Error in zip structure!"},
    {10204, "Warning - Garbage at the end of the zipfile!"},
    {10301, "Error - no files to zip!"},
    {10302, "Unattended action not possible without a password"},
    {10303, "AddFreshen or AddUpdate not possible on a spanned archive"},
    {10304, "Error %.1d occurred during Auto SFX creation."},
    {10401, "Error - no files selected for deletion"},
    {10501, "Fatal Error in UnzDLL.DLL: abort exception"},
    {10502, "Warning - Unattended Extract: possible not all files extracted"},
    {10601, "ZIP DLL Loaded"},
    {10602, "ZipDllExec function not found in ZIPDLL.DLL!"},
    {10603, "GetZipDllVersion function not found in ZIPDLL.DLL!"},
    {10604, "ZIPDLL.DLL not found!"},
    {10701, "UNZDLL Loaded!"},
    {10702, "UnzDllExec function not found in UNZDLL.DLL!"},
    {10703, "GetUnzDllVersion function not found in UNZDLL.DLL!"},
    {10704, "UNZDLL.DLL not found!"},
    {10801, "Error - On or more of the 4 property strings mentioned below exceeds 255 characters!"},
    {10802, "Error - ZIPSFX.BIN not found!"},
    {10803, "Error: input file is not a zip file"},
    {10901, "Error - no .EXE file specified"},
    {10902, "Error: input file is not an .EXE file"},
    {10903, "Error determining the type of SFX archive"},
    {11001, "Input file does not exist"},
    {11002, "Zip file could not be opened"},
    {11003, "Not a valid drive: %s"},
    {11004, "Drive %s is NOT defined"},
    {11005, "Volume label could not be set"},
    {11006, "Not enough memory to display MsgBox"},
    {11007, "User canceled operation"},
    {11008, "Seek error in input file"},
    {11009, "Creation of output file failed"},
    {11010, "Write error in output file"},
    {11011, "Error while reading the End Of Central Directory"},
    {11012, "Error while reading a local header"},
    {11013, "Error while reading a central header"},
    {11014, "A local header signature is wrong"},
    {11015, "A central header signature is wrong"},
    {11016, "Error while reading a local file name"},
    {11017, "Error while reading a central file name"},
    {11018, "Error while reading a local extra field"},
    {11019, "Error while reading a central extra field"},
    {11020, "Error while reading/writing a data descriptor area"},
    {11021, "Error while reading zipped data"},
    {11022, "Error while reading a file comment"},
    {11023, "Error while reading the archive comment"},
    {11024, "UnKnown error in function ReadSpan(), WriteSpan(), Rename() or CopyZippedFiles()\n"},
    {11025, "Unattended disk spanning not implemented"},
    {11026, "A local header not found in internal structure"},
    {11027, "Temporary file could not be created"},
    {11028, "Error while writing a local header"},
    {11029, "Error while writing a central header"},
    {11030, "Error while writing the End Of Central Directory"},
    {11031, "Error while reading a Extended Local signature"},
    {11032, "This disk has not enough free space available"},
    {11033, "Please insert last disk"},
    {11034, "Please insert disk volume %.1d of %.1d"},
    {11035, "\nin drive: %s"},
    {11036, "This archive is not a valid Zip archive"},
    {11037, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {11038, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {11039, "There is already a file %s\nDo you want to overwrite this file"},
    {11040, "ATTENTION: This is previous disk no %d!!!\nAre you sure you want to overwrite the contents"},
    {11041, "Error - Self extracting archives(.exe) can not be spanned"},
    {11042, "Error while copying a filename of a CEH structure"},
    {11043, "Seek error while skipping a EOC structure"},
    {11044, "Error while copying the zip archive comment"},
    {11045, "This is the first file in a backup set,\nplease choose the last file of this set"},
    {11046, "Please insert disk volume %.1d"},
    {11047, "Central directory"},
};

// Compares each row with the one before it, starting at index 1, and demands a strictly larger id.
// This rejects a duplicate id as well as a row out of order.
constexpr bool sortedById() {
    for (std::size_t i = 1; i < std::size(kMessages); ++i)
        if (kMessages[i - 1].id >= kMessages[i].id) return false;
    return true;
}
// Checked at compile time, so an edit that breaks the order stops the build. Without this,
// lower_bound would silently miss or return the wrong text.
static_assert(sortedById(), "message table must stay sorted for the binary search");

} // namespace

// Returns the static text for id, or null for an unknown number.
const char* ZipMsgText(int id) {
    // lower_bound finds the first row whose id is not less than the one asked for. For example,
    // 10106 lands on 10140, the next id present, and 11050 lands past the end.
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                               [](const MsgEntry& e, int v) { return e.id < v; });
    // Both tests are needed. Reaching the end means the id is above every row, and a landed row
    // with a different id means the number falls in a gap. Either case yields null rather than a
    // neighbouring message.
    return it != std::end(kMessages) && it->id == id ? it->text : nullptr;
}

// Chooses the wording by errno value and returns it as an owned string.
std::string WriteFailureText(int err) {
    switch (err) {
    // Running out of space (ENOSPC) and exceeding a quota (EDQUOT) both tell the user the disk is
    // full.
    case ENOSPC:
    case EDQUOT:
        return "The disk is full";
    // EFBIG means the file hit a size limit, which is reported apart from a full disk.
    case EFBIG:
        return "The file would be larger than this system allows";
    // An errno of zero names no cause. It gets a generic short-write text instead of the library's
    // wording for "no error".
    case 0:
        return "Not all of the data could be written";
    // Any other code falls back to the C library's description. That text is copied into the
    // returned std::string, so a later strerror call cannot change what the caller holds.
    default:
        return std::strerror(err);
    }
}

} // namespace zipfront
