// The user's settings of the editor interface: texture extraction quality,
// what the views and the 2D overlay show, six display colours, the
// external image editor with the file format textures are handed to it in,
// and whether the floating windows keep their places between runs.
//
// Every setter takes the value and a notify flag: the same value changes
// nothing; otherwise the value is stored and, with notify and a current
// document, the document's views hear hint 40 (texture extraction), 51
// (display) or 52 (windows and guide), whose status is answered. Values
// are stored as given, unchecked.
//
// The settings live in one little-endian file of 354 bytes (Load, Save),
// in field order: the shared-textures flag, the quick and final texture
// reductions, the maximum texture size, the solo, background image, stress
// and shadows flags, maintain windows, active guide, the editor's path
// (259 bytes, ending in a zero byte), the texture edit format, six window
// corners as fractions of the desktop layer (two 32-bit floats each: the
// navigation window's two, the tool bar's, the camera palette's, the
// photograph browser's two) and six packed colours 0x00RRGGBB (background,
// outline, selection, stress, shadow, constraint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/document/modevadoc.h"
#include "model/color.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/talmoerror.h"

class CElement;
class CTalmoDocument;

// The external 2D image editor: a file reference and the status its last
// setting answered.
class CEditorLocation : public CBaseObject {
  public:
    // The size of the path field in the preferences file.
    static constexpr std::size_t kPathBytes = 259;

    CEditorLocation() = default;
    CEditorLocation(const CEditorLocation& other);
    CEditorLocation& operator=(const CEditorLocation& other);
    ~CEditorLocation() override;

    // Sets the reference from |path| (an empty path empties it).
    long Set(const char* path);
    const CFileSp& FileSpec() const { return fileSpec_; }
    long SpecStatus() const { return specStatus_; }
    // The POSIX path, empty when none is set.
    std::string GetPath() const;
    // The path when a file is there, else empty.
    std::string ExistingPath() const;
    bool IsValid() const { return !ExistingPath().empty(); }
    // Asks the user for the editor with the platform's file dialog, titled
    // "$strings" 22; |chosen| tells whether a file was chosen.
    static CEditorLocation Ask(bool& chosen);

    // The path field: read from its kPathBytes bytes (the text up to the
    // first zero byte; a field without one is an empty path), and written
    // into them, zero-filled (a path that does not fit with its zero byte
    // is written empty, never cut).
    long Read(const unsigned char* field);
    void Write(unsigned char* field) const;

  private:
    CFileSp fileSpec_;
    long specStatus_ = 0;
};

// The windows whose places the file keeps, and the desktop layer they lie
// in; any may be null (absent).
struct sPrefsWindows {
    CElement* desktopLayer = nullptr;
    CElement* navigation = nullptr;
    CElement* toolBar = nullptr;
    CElement* cameraPalette = nullptr;
    CElement* browser = nullptr;
};

class CModevaPrefs : public CBaseObject, public CModevaDoc::MPreferences {
  public:
    // The file's size in bytes.
    static constexpr std::size_t kFileBytes = 354;
    // The file's place below the framework's data folders.
    static constexpr const char* kFilePath = "|velmos|data|preferences.dat";

    // The defaults; also sets the class-wide values to theirs.
    CModevaPrefs();
    ~CModevaPrefs() override;

    // The current document, whose views hear the changes; null for none.
    static CTalmoDocument* Document();

    // --- texture extraction (hint 40) ---------------------------------
    static bool UseSharedTextures();
    bool SharedTextures() const override { return UseSharedTextures(); }
    long SetUseSharedTextures(bool on, bool notify);
    std::uint32_t QuickTextureReduction() const { return quickReduction_; }
    long SetQuickTextureReduction(std::uint32_t divisor, bool notify);
    std::uint32_t FinalTextureReduction() const { return finalReduction_; }
    long SetFinalTextureReduction(std::uint32_t divisor, bool notify);
    static std::int32_t MaxTextureSize();
    long SetMaxTextureSize(std::int32_t size, bool notify);

    // --- display (hint 51) ----------------------------------------------
    bool SoloMode() const { return soloMode_ != 0; }
    long SetSoloMode(bool on, bool notify);
    bool BackgroundImage() const { return backgroundImage_ != 0; }
    long SetBackgroundImage(bool on, bool notify);
    static bool StressDisplay() { return stressDisplay_ != 0; }
    long SetStressDisplay(bool on, bool notify);
    static bool Shadows() { return shadows_ != 0; }
    long SetShadows(bool on, bool notify);

    // --- windows and guide (hint 52) ------------------------------------
    bool MaintainWindows() const { return maintainWindows_ != 0; }
    long SetMaintainWindows(bool on, bool notify);
    bool ActiveGuide() const { return activeGuide_ != 0; }
    // |refresh| (0 or 1) goes with the hint as its first value.
    long SetActiveGuide(bool on, bool notify, bool refresh);

    // --- colours, packed 0x00RRGGBB (hint 51) --------------------------
    std::uint32_t BackgroundColor() const { return backgroundColor_; }
    // Compares and stores the packed value whole; the update's status is
    // not answered.
    void SetBackgroundColor(std::uint32_t packed, bool notify);
    static std::uint32_t OutlineColor();
    long SetOutlineColor(std::uint32_t packed, bool notify);
    static std::uint32_t SelectionColor();
    long SetSelectionColor(std::uint32_t packed, bool notify);
    static std::uint32_t StressColor();
    long SetStressColor(std::uint32_t packed, bool notify);
    static std::uint32_t ShadowColor();
    long SetShadowColor(std::uint32_t packed, bool notify);
    static std::uint32_t ConstraintColor();
    long SetConstraintColor(std::uint32_t packed, bool notify);

    // Each channel times 255, truncated, masked to 8 bits; the top byte 0.
    static std::uint32_t PackColor(const TColor& color);
    // Each channel byte times 1/255.
    static TColor UnpackColor(std::uint32_t packed);
    static std::uint32_t DefaultBackgroundColor() { return 0x4C4C4C; }
    static std::uint32_t DefaultOutlineColor() { return 0xFFFF00; }
    static std::uint32_t DefaultSelectionColor() { return 0xFF0000; }
    static std::uint32_t DefaultStressColor() { return 0xFFFFFF; }
    static std::uint32_t DefaultShadowColor() { return 0xBFBFBF; }
    static std::uint32_t DefaultConstraintColor() { return 0x00FFFF; }

    // --- the external editor --------------------------------------------
    // 0 "tif", 1 "bmp", 2 "jpg", 3 "psd", 4 "pict"; any index is stored,
    // without notification.
    std::int32_t TextureEditFormat() const { return textureEditFormat_; }
    void SetTextureEditFormat(std::int32_t index) { textureEditFormat_ = index; }
    // The extension of the format; empty for an index outside 0..4.
    const char* TextureEditExtension() const;
    const CEditorLocation& EditorLocation() const { return editor_; }
    // Copies |location| (no notification).
    void SetEditorLocation(const CEditorLocation& location) { editor_ = location; }
    // Whether the editor names an existing file; when not, asks the user
    // first and keeps the choice.
    bool EnsureEditorLocation();

    // --- the file -------------------------------------------------------
    // The windows the file places (not owned).
    void SetWindows(const sPrefsWindows& windows) { windows_ = windows; }
    const sPrefsWindows& Windows() const { return windows_; }
    // Reads the file: a missing one changes nothing and answers 0. Fields
    // a short file does not hold keep their values; with maintain windows
    // 0 neither places nor colours are read; a window whose stored place
    // is not a finite fraction, or lands outside 32 bits, stays where it
    // is, and so does a navigation window whose stored rectangle is empty
    // or inverted. Sets the loaded flag.
    long Load(const CFileSp& file);
    // Writes the file (creating its folders), unless nothing was loaded in
    // this run: into a temporary file beside it, renamed over it only when
    // every byte was written, so that a failed save answers its status and
    // leaves the old file as it was.
    long Save(const CFileSp& file);
    bool Loaded() const { return loaded_ != 0; }
    void SetLoaded(bool loaded) { loaded_ = loaded ? 1 : 0; }

    // The bytes Save writes.
    void Serialize(unsigned char (&bytes)[kFileBytes]) const;

    // Replaces how Save writes its bytes (tests make it fail); an empty
    // function restores the file's own write.
    using FileWriter = std::function<long(int fd, const void* bytes, std::size_t count)>;
    static void SetFileWriter(FileWriter writer);

  private:
    long Notify(long hint, std::intptr_t first);
    // The one rule of the setters: the same value changes nothing; else
    // |field| takes it and, with |notify|, the views hear |hint|.
    template <class T>
    long Store(T& field, T value, long hint, std::intptr_t first, bool notify) {
        if (field == value) {
            return SetErr_(0);
        }
        field = value;
        return notify ? Notify(hint, first) : SetErr_(0);
    }
    long SetColor(TColor& color, std::uint32_t packed, bool notify);
    void ReadPlaces(const unsigned char* bytes, std::size_t size);
    void WritePlaces(unsigned char* bytes) const;

    unsigned char soloMode_ = 0;
    unsigned char backgroundImage_ = 0;
    std::uint32_t finalReduction_ = 1;
    std::uint32_t quickReduction_ = 4;
    CEditorLocation editor_;
    std::int32_t textureEditFormat_ = 2;
    unsigned char maintainWindows_ = 1;
    unsigned char activeGuide_ = 1;
    std::uint32_t backgroundColor_ = 0x4C4C4C;
    unsigned char loaded_ = 0;

    sPrefsWindows windows_;
    // The corners last read from the file, as fractions, for windows that
    // are absent when saving.
    float corners_[6][2] = {};

    static unsigned char stressDisplay_;
    static unsigned char shadows_;
};
