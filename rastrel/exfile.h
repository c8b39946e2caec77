// The writer base and the save driver.
//
// Every format writer derives from CExFile, which adds to the framework's
// file what writers share: size, resolution, pass count, row order and the
// current pass. The save driver fills a sSaveImageParams record, picks the
// writer from the format table by type code and pushes the image's rows
// into it with progress. Saving over an existing file writes a temporary
// file beside it and renames it into place only when the save succeeded: a
// failed save never touches the user's file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

class CImageQ;
class CImLink;
struct sSaveImageParams;

using SaveCallback = long (*)(sSaveImageParams* params);

struct sSaveImageParams {
    CImageQ* image = nullptr;
    std::uint32_t bitDepth = 32;  // 24, or 32 to keep the alpha channel
    float hdpi = 72.0f;
    float vdpi = 72.0f;
    FSSpec* file = nullptr;             // the target
    SaveCallback beforeSave = nullptr;  // non-zero ends the save with it
    SaveCallback afterSave = nullptr;   // answered when the save succeeded
    std::uint8_t showDialog = 1;
    std::uint32_t type = 0x4A504547;  // 'JPEG'
    std::int32_t option = 3;
    char extension[6] = ".jpg";  // the type text, with its dot
    std::uint8_t deleteFirst = 0;
    // Set by the save dialog when the chosen file is already there (not
    // stored with the settings).
    std::uint8_t fileExists = 0;
};

class RASTREL_EXPORT CExFile : public CFile, public CBaseObject {
  public:
    explicit CExFile(const CFileSp& location);
    // Closes the file when it is open.
    ~CExFile() override;

    virtual bool IsValid() const { return valid_; }
    virtual bool IsBegun() const { return begun_; }
    virtual long Width() const { return width_; }
    virtual long Height() const { return height_; }
    // Starts a |width| x |height| image (|hasAlpha| keeps the fourth byte).
    virtual long Begin(long width, long height, bool hasAlpha, float hdpi,
                       float vdpi) = 0;
    // Writes the next row of Width() library pixels.
    virtual long WriteRow(const std::uint8_t* pixels) = 0;
    virtual long Finish() { return 0; }

    long PassCount() const { return passCount_; }
    long CurrentPass() const { return currentPass_; }
    bool TopDown() const { return topDown_; }
    long RowsWritten() const { return rowsWritten_; }
    const CFileSp& Location() const { return location_; }
    // The save driver moves the writer to |pass|.
    void StartPass(long pass) {
        currentPass_ = pass;
        rowsWritten_ = 0;
    }

  protected:
    // Creates the file (replacing one there) and sets valid.
    long CreateTarget();
    bool valid_ = false;
    bool begun_ = false;
    long width_ = 0;
    long height_ = 0;
    float hdpi_ = 72.0f;
    float vdpi_ = 72.0f;
    char creator_[12] = {};
    long rowsWritten_ = 0;
    long passCount_ = 1;
    long currentPass_ = 0;
    bool topDown_ = true;

  private:
    CFileSp location_;
};

class RASTREL_EXPORT CRastrel_SaveImage : public CBaseObject {
  public:
    // Zeroes |params|; with |jpeg| type 'JPEG', option 3 and ".jpg".
    static long Construct_SaveImageParams(sSaveImageParams* params, bool jpeg);
    // The save itself: the before callback, the writer of the type (or of
    // the extension), the after callback. A failed save deletes the target.
    static long SaveImageNoDialog(sSaveImageParams* params);
    // The save dialog for |params|' file, type, compression choice (the
    // last one chosen, else the option) and extension, which it sets to
    // the user's choice; 24 when cancelled (imdialogs.cpp).
    static long SaveImageDialog(sSaveImageParams* params);
    // With showDialog the save dialog runs first.
    static long SaveImageViaDialogNoPopup(sSaveImageParams* params);
    static long SaveImageViaDialog(bool& popup, sSaveImageParams* params);
};

// Pushes |params|' image through the writer of |params|' type: 15 when no
// valid writer could be made (|noWriter| then set).
RASTREL_EXPORT long WriteImage(sSaveImageParams* params, bool& noWriter);
