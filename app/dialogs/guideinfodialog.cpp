// The guide information dialog.
#include "app/dialogs/guideinfodialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/vantrel/control.h"
#include "scene/guide.h"
#include "talmoui/imelement.h"
#include "talmoui/txelement.h"

// Shows the selected guide's length, takes a typed one and applies it on confirmation. Prepare
// keeps the exact length and shows it rounded; Commit replaces the shown text and sets
// lengthTyped_. Calibration chooses between the two, and both ChangesMore and ApplyMore ask it, so
// they agree on whether there is anything to do.
CGuideInfoDialog* CGuideInfoDialog::instance_ = nullptr;

CGuideInfoDialog::CGuideInfoDialog(const CElemCreate& creation)
    : CPrimitiveInfoDialog(creation, "$d2 ", kDimmed) {
    instance_ = this;
}

CGuideInfoDialog::~CGuideInfoDialog() {
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CGuideInfoDialog::CreateFromRes(CGuideInfoDialog*& out, CResourceEnv* env,
                                     const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

long CGuideInfoDialog::ToggleProc(CElement* toggle, CElement*& handled, const C2iVector&,
                                  CPlatformData&) {
    return FlipToggle(toggle, handled, kDimmed);
}

long CGuideInfoDialog::CalibrateValueProc(CControl* box, CElement*&) {
    // The box shows its second image while it is checked.
    return box->SetImage(box->GetValue(0) != 0.0 ? 1ul : 0ul, 0, 1, 1, 1);
}

long CGuideInfoDialog::FinishCreate(CExObject& parms) {
    TALMO_RETURN_IF_ERROR(FinishShared("name edit zone", kNameLimit, &ToggleProc));
    TALMO_RETURN_IF_ERROR(Find("length", length_));
    TALMO_RETURN_IF_ERROR(Find("calibrate button", calibrate_));
    CElement* zone = nullptr;
    TALMO_RETURN_IF_ERROR(Find("length edition zone", zone));
    // Index 1 is the length edit: Commit tests for the same number and passes the others to the
    // base class.
    TALMO_RETURN_IF_ERROR(MakeEdit(1, "length edit zone", length_, zone, kLengthLimit));
    calibrate_->SetTwoState(1);
    calibrate_->SetValueProc(&CalibrateValueProc);
    CElement* none = nullptr;
    // Called once by hand so that the box's image fits its value before the first click.
    TALMO_RETURN_IF_ERROR(CalibrateValueProc(calibrate_, none));
    return CModevaDialog::FinishCreate(parms);
}

std::string CGuideInfoDialog::FormatLength(double length) {
    // The limits are exclusive: 100 still gets one decimal ("100.0") and 10 gets two ("10.00").
    const int decimals = length > 100.0 ? 0 : length > 10.0 ? 1 : length > 1.0 ? 2 : 3;
    // The widest double without decimals has 309 digits.
    std::vector<char> text(400);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, length);
    CIntlSupport::ConvertToIntlRadix(text.data());
    return text.data();
}

double CGuideInfoDialog::ReadLength(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    std::string copy = text;
    CIntlSupport::ConvertFromIntlRadix(copy.data());
    double value = 0.0;
    if (std::sscanf(copy.c_str(), "%lf", &value) != 1) {
        return 0.0;
    }
    return value;
}

long CGuideInfoDialog::Prepare() {
    TALMO_RETURN_IF_ERROR(CPrimitiveInfoDialog::Prepare());
    TWorldScene* scene = nullptr;
    TPrimitive* guide = Selected(scene);
    exactLength_ = GuideLength(*scene, *guide);
    // Forgets a length typed in an earlier run, which would otherwise calibrate this one.
    lengthTyped_ = false;
    return SetTextFitted(length_, FormatLength(exactLength_).c_str());
}

void CGuideInfoDialog::Commit(int n, const char* typed) {
    if (n != 1) {
        CPrimitiveInfoDialog::Commit(n, typed);
        return;
    }
    const double value = ReadLength(typed);
    // Text that is no number reads as 0, so it is dropped here silently, like "0" or "-3", and the
    // shown length stays.
    if (value <= 0.0) {
        return;
    }
    // The scan also accepts words such as "inf" and "nan"; NaN passes the comparison above and is
    // stopped here.
    if (!std::isfinite(value)) {
        TalmoBeep_();
        return;
    }
    SetTextFitted(length_, FormatLength(value).c_str());
    lengthTyped_ = true;
}

bool CGuideInfoDialog::Calibration(double& length, bool& setUnit) const {
    setUnit = calibrate_ != nullptr && calibrate_->GetValue(0) != 0.0;
    // A typed length is read back from the shown text, so "5.678" counts as 5.68.
    length = lengthTyped_ ? ReadLength(length_->TxDrawnText()) : exactLength_;
    // Holding the guide at the length it has changes nothing: no solve.
    return lengthTyped_ || setUnit;
}

bool CGuideInfoDialog::ChangesMore() {
    double length = 0.0;
    bool setUnit = false;
    return Calibration(length, setUnit);
}

void CGuideInfoDialog::ApplyMore(TWorldScene& scene, TPrimitive& guide) {
    double length = 0.0;
    bool setUnit = false;
    if (Calibration(length, setUnit) && !CalibrateGuide(scene, guide, length, setUnit)) {
        TalmoBeep_();
    }
}
