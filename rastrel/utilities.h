// File, path, string and memory utilities of the image library.
//
// Paths are POSIX paths with '/' separators and case-sensitive names. A
// path beginning with "/" is absolute; the library's relative forms are
// taken against the start folder (the current folder when the library first
// needs it). Every copy into a fixed buffer is bounded: a text that does not
// fit is refused (or cut, where said) rather than overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/talmo/filesp.h"
#include "rastrel/rastrelexport.h"

// The library's fixed-size file location record (268 bytes when
// stored): two 32-bit words carried over from the framework's reference
// (copied, not interpreted), then the full path, NUL-terminated.
struct FSSpec {
    static constexpr std::size_t kPathBytes = 260;
    static constexpr std::size_t kStoredBytes = 8 + kPathBytes;
    std::uint32_t words[2] = {0, 0};
    char path[kPathBytes] = {};
};

namespace rsutil {

// --- strings ---------------------------------------------------------------

// Length of |text|, 0 for null.
RASTREL_EXPORT std::size_t StrLen(const char* text);
// Copies at most |size| - 1 bytes of |src| and a NUL into |dst| (ranges may
// overlap). Answers true when the text was cut.
RASTREL_EXPORT bool StrCopy(char* dst, const char* src, std::size_t size);
// Appends |src| behind the text in |dst| (|size| bytes in all); true when
// the text was cut.
RASTREL_EXPORT bool StrAppend(char* dst, const char* src, std::size_t size);
// Compares without regard to ASCII case over at most |n| bytes (512 by
// default): negative, 0 or positive.
RASTREL_EXPORT int StrCompareNoCase(const char* a, const char* b, std::size_t n = 512);
// Whether two paths name the same place: a trailing '/' on either side is
// ignored; at most 1024 bytes are compared.
RASTREL_EXPORT bool EqualPaths(const char* a, const char* b);
// ASCII case changes in place.
RASTREL_EXPORT void StrUpper(char* text);
RASTREL_EXPORT void StrLower(char* text);
// A four-character code lower-cased byte by byte.
RASTREL_EXPORT std::uint32_t LowerCode(std::uint32_t code);
// Four characters, most significant byte first, and back.
RASTREL_EXPORT void CodeToText(std::uint32_t code, char text[5]);
RASTREL_EXPORT std::uint32_t TextToCode(const char* text);
// Bytes outside 32..126 and 128..217 become blanks.
RASTREL_EXPORT void Sanitise(char* text);

// The bits of a float and back (for fields stored as 32-bit words).
inline std::uint32_t FloatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
inline float BitsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// --- paths ----------------------------------------------------------------

// The folder the process started in (with a trailing '/'), fixed at first use.
RASTREL_EXPORT const std::string& StartFolder();
// |path| made absolute against the start folder when it is relative.
RASTREL_EXPORT std::string FullPath(const std::string& path);
// |path| without the start folder in front when it lies below it.
RASTREL_EXPORT std::string RelativePath(const std::string& path);
// The folder part of |path| with its trailing '/'; empty for a bare name.
RASTREL_EXPORT std::string FolderOf(const std::string& path);
// |folder| and |name| joined with one '/'.
RASTREL_EXPORT std::string JoinPath(const std::string& folder, const std::string& name);
// The last component of |path|.
RASTREL_EXPORT std::string NameOf(const std::string& path);
// The extension of |path|'s name from its last '.' (at most 4 characters
// after the dot); empty when there is none.
RASTREL_EXPORT std::string ExtensionOf(const std::string& path);
// Whether |path| ends in |extension| (case-insensitive, at most 5 bytes).
RASTREL_EXPORT bool HasExtension(const std::string& path, const std::string& extension);
// |path| with everything of its name from the last '.' replaced by |extension|.
RASTREL_EXPORT std::string ChangeExtension(const std::string& path,
                                           const std::string& extension);
// |path| without a trailing '/' (the root stays "/").
RASTREL_EXPORT std::string RemoveTrailingSlash(const std::string& path);
// The next name in the unique-name sequence: the last group of digits of
// the name is counted up by one with carry; a name without digits gets
// "001" before its extension.
RASTREL_EXPORT std::string NextUniqueName(const std::string& name);
// |path|, or the first name of its unique-name sequence that names no file.
RASTREL_EXPORT std::string UniquePath(const std::string& path);

// --- FSSpec ----------------------------------------------------------------

// Fills |location| from |fileSp|; 19 (path too long) when the path does not fit
// (|location| is then empty).
RASTREL_EXPORT long SpecFromFileSp(const CFileSp& fileSp, FSSpec& location);
// The framework reference of |location|; empty for an empty path.
RASTREL_EXPORT CFileSp FileSpFromSpec(const FSSpec& location);
// Stores |location| as 268 bytes (the words little-endian) and reads it back;
// the read refuses a path without its NUL (|location| then empty, result 1).
RASTREL_EXPORT void StoreSpec(const FSSpec& location, unsigned char* out);
RASTREL_EXPORT long LoadSpec(const unsigned char* in, FSSpec& location);

// --- files -----------------------------------------------------------------

// Whether |path| names a file (a folder does not count), or a folder.
RASTREL_EXPORT bool FileExists(const std::string& path);
RASTREL_EXPORT bool IsFolder(const std::string& path);
// Creates |path| and the folders above it; 0, or -36.
RASTREL_EXPORT long MakeFolders(const std::string& path);
// Reads |count| bytes from |offset| of the file |path| (a negative offset
// counts from the end) into |out|; 0, -43 or -36.
RASTREL_EXPORT long ReadRange(const std::string& path, long long offset,
                              std::size_t count, std::string& out);
// Reads the whole file |path| when it holds at most |maxBytes|; 0, -43, or
// -36 (also for a larger file).
RASTREL_EXPORT long ReadWholeFile(const std::string& path, std::size_t maxBytes,
                                  std::string& out);
// Writes |bytes| at |offset| of |path| (-1 appends), creating the file and
// its folder when needed; with |cut| the file ends after the bytes. 0, or -36.
RASTREL_EXPORT long WriteAt(const std::string& path, long long offset,
                            const std::string& bytes, bool cut);
// A name beside |target| for a file written before it replaces |target|.
RASTREL_EXPORT CFileSp MakeTemporarySpec(const CFileSp& target);
// Renames |from| to |to| over any file there; 0, or -36.
RASTREL_EXPORT long RenameOver(const CFileSp& from, const CFileSp& to);

// The library's resource file: "velmos/data/rastrel.dat" of the framework's
// data folders when it is there, else "rastrel.dat" of the data folder.
RASTREL_EXPORT CFileSp LibraryResourceFile();

}  // namespace rsutil
