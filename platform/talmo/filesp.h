// File references and files of the framework over POSIX.
//
// A file reference is set from a path. A path that begins with "|" is
// relative to the framework's data folders, its components joined by "|"
// ("|velmos|data|preferences.dat"): it names a file of the install's data
// folder (read-only, fixed by the build) unless the user's data folder
// (writable) holds a file of that name or the install has none, in which
// case it names the user's file. The user's data folder is
// $XDG_DATA_HOME/modeva, else ~/.local/share/modeva; tests set their own.
// Any other path is an ordinary POSIX path, relative ones resolving against
// the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CFileSp {
  public:
    CFileSp() = default;
    explicit CFileSp(const char* path) { Set(path); }

    // Sets the file reference from |path|. Answers kTalmoBadParameter for a
    // null or empty path and for a "|" path with an empty, "." or ".."
    // component or a "/" inside a component (the file reference is then
    // empty).
    long Set(const char* path);
    // The POSIX path, empty when not set.
    const char* Path() const { return path_.c_str(); }
    bool IsEmpty() const { return path_.empty(); }
    // The last component of the path.
    std::string FileName() const;
    // The path of the folder holding the file, with a trailing "/"; "./" for
    // a bare file name.
    std::string DirectoryName() const;

    // Resolves the "|" path |path| ("|a|b") into |resolved|: with
    // kRelative the path below the data folders ("a/b"), else the POSIX
    // path Set would give. kTalmoBadParameter as for Set, and for a path
    // that does not begin with "|".
    static constexpr long kRelative = 1;
    static long ResolveUniversalRP(const char* path, std::string* resolved, long flags);
    // Makes this a file reference no file holds yet, in the temporary folder
    // ($TMPDIR, else /tmp), proving that a temporary file can be made
    // there; the status of the failure otherwise (the reference empty).
    long MakeTemporarySpec();

    // The folders "|" paths resolve under.
    static std::string InstallDataFolder();
    static std::string UserDataFolder();
    // Replaces the user's data folder (an empty text restores the default).
    static void SetUserDataFolder(const std::string& folder);
    // Replaces the install's data folder (an empty text restores the build's).
    static void SetInstallDataFolder(const std::string& folder);

  private:
    std::string path_;
};

// An open file. Statuses are framework codes (talmoerror.h); every call
// also leaves its status in err_.
class CFile {
  public:
    enum ePermission { kReadOnly = 0, kReadWrite = 1 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile();

    // 0 when the file named by |fileSp| exists, kTalmoFileNotFound otherwise.
    static long Exists(const CFileSp& fileSp);
    // Removes the file named by |fileSp|.
    static long Delete(const CFileSp& fileSp);
    // The last modification time of the file named by |fileSp| in whole
    // seconds since the epoch, kept in 64 bits; kTalmoFileNotFound (or the
    // status of another failure) when its status cannot be had, |seconds|
    // then untouched.
    static long GetModificationTime(const CFileSp& fileSp, std::int64_t& seconds);
    // The same in nanoseconds since the epoch, so that two changes within
    // one second tell apart.
    static long GetModificationTimeNs(const CFileSp& fileSp, std::int64_t& nanoseconds);

    // Whether the file named by |fileSp| (its folder when the file is not
    // there) lies on a volume mounted read-only: |readOnly| 1 or 0; the
    // status of the failure when the volume cannot be asked.
    static long IsOnReadOnlyVolume(const CFileSp& fileSp, unsigned char& readOnly);

    // Opens an existing file.
    long Open(const CFileSp& fileSp, ePermission permission);
    // Creates an empty file for reading and writing, replacing one that is
    // there when |replace| is set (else kTalmoFileExists).
    long Create(const CFileSp& fileSp, bool replace);
    long Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to |count| bytes; |count| becomes the number read.
    // kTalmoEndOfFile when fewer than asked for were there.
    long Read(void* buffer, std::size_t& count);
    // Writes |count| bytes at the current position.
    long Write(const void* buffer, std::size_t count);
    long GetPosition(std::uint64_t& position) const;
    long SetPosition(std::uint64_t position);
    long GetSize(std::uint64_t& size) const;

  private:
    int fd_ = -1;
};
