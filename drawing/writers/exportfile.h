// TExportFile, one text or binary file of an export: it is written under a
// temporary name beside its final place and renamed into place only when
// every byte reached the disk, so that a failed export never leaves a
// half-written file where a good one was. Its formatted output always
// uses the "C" conventions (a '.' before the decimals), whatever the
// process locale says.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

class TExportFile {
  public:
    TExportFile() = default;
    // Discards a file that was never finished.
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // Opens a new temporary file beside |path| for writing (discarding a
    // file this object had open). False when it cannot be created; nothing
    // is then written anywhere.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // The open stream, or null: for writers that write bytes themselves.
    std::FILE* Stream() const { return file_; }
    const std::string& Path() const { return path_; }

    // Writes |text| as it is.
    void Write(const char* text);
    void Write(const std::string& text) { Write(text.c_str()); }
    // printf-style output with the conversions d, i, u, x, X, c, s, f, g, e
    // and %% (flags '-' and '0', a width and a precision); floating-point
    // numbers are written as printf writes them in the "C" locale.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Closes the file and renames it into place. False, and nothing left
    // behind, when any write failed, the close failed or the rename did;
    // false without an open file.
    bool Finish();
    // Closes and removes the temporary file; nothing is put in place.
    void Discard();

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string temporary_;
    bool failed_ = false;
};

// |format| (as TExportFile::Printf) formatted into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, std::va_list args);

// |folder| and |name| joined by one '/'; |name| alone for an empty folder.
std::string JoinPath(const std::string& folder, const std::string& name);
