// The image library's open and save dialogs, its plain save dialog for
// export modules and its folder chooser.
//
// They are the framework's dialogs (platform/talmo/filedialog.h) with the
// library's arguments: the file types come from the reader and writer
// table, and the save dialog adds a "Compression:" list filled from the
// chosen writer's numbered choices. The library remembers, for the
// program run, the last open folder, the last save folder and file type,
// the last compression choice of SaveImageDialog and the last file the
// open-image routine gave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

class RASTREL_EXPORT CFileDialog : public CBaseObject {
  public:
    static constexpr std::size_t kExtensionBytes = 6;

    // An empty file, compression choice 1, no type, no extension; valid.
    explicit CFileDialog(void* owner = nullptr);
    CFileDialog(const CFileDialog& other);
    CFileDialog& operator=(const CFileDialog& other);
    ~CFileDialog() override;

    unsigned char IsValid() const { return valid_ ? 1 : 0; }
    CFileSp& FileSpec() { return file_; }
    std::uint32_t Target_FileType() const { return type_; }
    void Set_Target_FileType(std::uint32_t type) { type_ = type; }
    std::uint32_t Target_SubTypeB1() const { return subType_; }
    void Set_Target_SubTypeB1(std::uint32_t subType) { subType_ = subType; }
    char* Target_Extension() { return extension_; }
    static std::size_t sizeof_Target_Extension() { return kExtensionBytes; }

    // The open dialog over the readable types: |file| gets the choice and
    // |fileType| the type the table gives its extension. 0 also after a
    // cancel (then |cancelled| is 1), else the error.
    long GetFile(CFileSp& file, std::uint32_t& fileType, unsigned char& cancelled);
    // The save dialog over the writable types, starting from FileSpec(),
    // the target type, compression choice and extension, which it sets to
    // the user's choice. |exists| is 1 when the chosen file is already
    // there. 24 with |cancelled| set when the user cancelled.
    long PutFile(unsigned char& cancelled, unsigned char& exists);

    // The dialogs themselves: |filter| holds (description, pattern) pairs
    // as the table builds them. 24 when cancelled.
    long WinGetFile(const char* filter);
    long WinPutFile(unsigned char& exists);

  private:
    void CopyFrom(const CFileDialog& other);

    CFileSp file_;
    std::uint32_t type_ = 0;
    std::uint32_t subType_ = 1;
    void* owner_ = nullptr;
    char extension_[kExtensionBytes] = {};
    bool valid_ = true;
};

namespace rsdialog {

// The open-image routine of the image links: the open dialog starting at
// the last file it gave (or at |file| when that is set); |file| gets the
// choice, which is remembered. 24 when cancelled.
RASTREL_EXPORT long OpenImageFile(CFileSp& file, std::uint32_t& fileType);
// The export modules' save dialog: asks before replacing, no file types,
// opening in the current folder. |file| gets the path; 24 when cancelled.
RASTREL_EXPORT long ExportModuleSaveFile(CFileSp& file);
// The folder chooser, opening on |file|'s folder with |useGiven|, else on
// the application folder; |file| gets the chosen folder. 24 when cancelled.
RASTREL_EXPORT long ChooseFolder(CFileSp& file, bool useGiven);

// Text (190, 2): why a typed extension was refused.
RASTREL_EXPORT const char* ExtensionRefusedText();

}  // namespace rsdialog
