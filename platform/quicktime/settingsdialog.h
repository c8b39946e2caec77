// The compression settings dialog that SCRequestSequenceSettings shows: a
// modal dialog box of the controls library with the codec, its quality
// (JPEG only) and the frames per second (blank: the caller's own rate).
// Its layout and texts are the "QuickTime settings" list of the container
// QuickTime.dat in the install's data folder, one entry a part:
//   "<part> <left> <top> <width> <height> <text>"
// with the dialog's own part "dialog" first (its size and title).
#pragma once

#include <cstdint>
#include <string>

#include "platform/quicktime/quicktime.h"
#include "platform/vantrel/window.h"

class CResourceEnv;

// The element under which the dialog shows (the program's host canvas
// root); null: SCRequestSequenceSettings answers paramErr.
void QTSetDialogHost(CElement* host);
CElement* QTDialogHost();
// The container the dialog's layout comes from; empty: the install's
// QuickTime.dat.
void QTSetDialogResourcePath(const std::string& path);

class CQtSettingsDialog : public CDialogBox {
  public:
    enum EPart {
        kPartNone = -1,
        kPartJpeg,
        kPartPng,
        kPartRaw,
        kPartLeast,
        kPartLow,
        kPartNormal,
        kPartHigh,
        kPartBest,
        kPartOk,
        kPartCancel,
        kPartCount
    };

    explicit CQtSettingsDialog(const CElemCreate& creation);
    ~CQtSettingsDialog() override;

    // Builds the parts from the layout list of |env|; 0, else 14 for a
    // missing list or part.
    long Build(const CResourceEnv& env);
    // Shows the settings the dialog opens with.
    void SetSettings(const SCSpatialSettings& spatial,
                     const SCTemporalSettings& temporal);
    // What the user chose (valid after 'OK__').
    const SCSpatialSettings& Spatial() const { return spatial_; }
    const SCTemporalSettings& Temporal() const { return temporal_; }
    const std::string& RateText() const { return rate_; }

    long Pressed(EPart part);
    long Key(CElement*& handled, CPlatformData& data) override;

  private:
    void Show();
    CElement* parts_[kPartCount] = {};
    class CCoElement* fills_[kPartCount] = {};
    class CTxElement* rateText_ = nullptr;
    SCSpatialSettings spatial_;
    SCTemporalSettings temporal_;
    std::string rate_;
};
