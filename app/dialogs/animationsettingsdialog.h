// The animation settings dialog ("$d9 body"): the duration of the camera
// animation in seconds and its frame rate. Each run starts from the
// scene's key frames; the duration is typed (with the decimal separator of
// the user's locale) and taken when the edit ends, the frame rate is
// chosen from the pop-up of the file's list "$d9 frame rate" (text 0 the
// unit, then the rates offered). On "OK__" the caller reads Duration and
// FrameRate.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialogs/modevadialog.h"

class CPopupMenu;
class CTeCanvas;
class CTeElement;

class CAnimationSettingsDialog : public CModevaDialog {
  public:
    // The longest duration the key frames take, in seconds.
    static constexpr double kLongestDuration = 1000000.0;

    explicit CAnimationSettingsDialog(const CElemCreate& creation);
    ~CAnimationSettingsDialog() override;

    static CAnimationSettingsDialog* Instance() { return instance_; }
    // Made with the name and environment of |name|; read on its first run.
    static long CreateFromRes(CAnimationSettingsDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    // The duration and the frame rate of the scene's key frames (the
    // render dialogs' host gives the scene), shown.
    long Prepare() override;
    long Key(CElement*& handled, CPlatformData& data) override;

    float Duration() const { return duration_; }
    std::int32_t FrameRate() const { return frameRate_; }
    CTxElement* DurationText() const { return durationText_; }
    CElement* DurationZone() const { return durationZone_; }
    CTxElement* FrameRateText() const { return frameRateText_; }
    CTeElement* EditZone() const { return edit_; }

    // A typed duration: |typed| with the locale's separator, read as a
    // number (0 when nothing can be read). True, with |seconds|, when it
    // is above 0 and not above kLongestDuration.
    static bool TakeDuration(const char* typed, float& seconds);
    // |seconds| as the dialog shows it: two decimals, the locale's
    // separator.
    static std::string DurationShown(float seconds);
    // The frame-rate pop-up's items: texts 1 to n - 1 of the list, each
    // followed by text 0; the current rate checked.
    void FillFrameRateMenu(CPopupMenu& menu) const;
    // Item |item| of the frame-rate pop-up chosen (text |item| of the
    // list); others change nothing.
    long ChooseFrameRate(long item);

  protected:
    void EndEdits(bool keep) override;

  private:
    static long ZoneProc(CElement* zone, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);
    static long PopupProc(CElement* popup, CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
    static void NotifyProc(CTeCanvas* canvas, long what, void* user);
    void Commit();
    // Text 0 of the frame-rate list, the unit; empty when missing.
    std::string RateUnit() const;

    static CAnimationSettingsDialog* instance_;
    CTeElement* edit_ = nullptr;
    CTxElement* durationText_ = nullptr;
    CElement* durationZone_ = nullptr;
    CTxElement* frameRateText_ = nullptr;
    float duration_ = 0;
    std::int32_t frameRate_ = 0;
    bool dropping_ = false;
};
