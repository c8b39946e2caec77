// The guide information dialog ("$d2 body"): the object dialog's name,
// relations and actions for a line primitive, with the guide's length in
// the user's units in place of the kind and a check box that makes the
// length set the scene's unit. "OK__" renames the guide, runs the actions
// chosen and then calibrates: with the box checked the unit scale changes
// so that the guide measures the length, otherwise the guide is held at
// the length and the model solved. A length the user did not type is the
// guide's exact length, not the rounded text.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialogs/primitiveinfodialog.h"

class CControl;

class CGuideInfoDialog : public CPrimitiveInfoDialog {
  public:
    static constexpr float kDimmed = 0.3f;
    // The longest name and length texts the edits take.
    static constexpr std::size_t kNameLimit = 24;
    static constexpr std::size_t kLengthLimit = 5;

    explicit CGuideInfoDialog(const CElemCreate& creation);
    ~CGuideInfoDialog() override;

    static CGuideInfoDialog* Instance() { return instance_; }
    static long CreateFromRes(CGuideInfoDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    // The shared part, then the guide's length.
    long Prepare() override;

    CTxElement* LengthText() const { return length_; }
    CControl* CalibrateBox() const { return calibrate_; }
    CTeElement* LengthEdit() const { return edits_[1].edit; }
    CElement* LengthZone() const { return edits_[1].zone; }

    // |length| as the dialog shows it: no decimals above 100, one above 10,
    // two above 1, else three; with the locale's radix.
    static std::string FormatLength(double length);
    // The length a shown or typed |text| gives (the locale's radix read
    // back); 0 when it reads as no number.
    static double ReadLength(const char* text);

    static long ToggleProc(CElement* toggle, CElement*& handled, const C2iVector& point,
                           CPlatformData& data);

  protected:
    void Commit(int n, const char* typed) override;
    bool ChangesMore() override;
    void ApplyMore(TWorldScene& scene, TPrimitive& guide) override;

  private:
    static long CalibrateValueProc(CControl* box, CElement*& out);
    // Whether the confirmation calibrates, and with what.
    bool Calibration(double& length, bool& setUnit) const;

    static CGuideInfoDialog* instance_;
    CTxElement* length_ = nullptr;
    CControl* calibrate_ = nullptr;
    // The guide's length when the dialog was prepared, and whether the
    // user typed one since.
    double exactLength_ = 0.0;
    bool lengthTyped_ = false;
};
