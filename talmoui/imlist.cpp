// The image element's indexed image list: images shown by index, the list
// read from an environment, and the element's validity with it.
#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"
#include "talmoui/imelement.h"

// Lets an image element show entries of an image list that it holds: an entry is fetched from the
// list with its shared flag and passed to the six-argument SetImage, which does the swap.
// Replacing the list goes through ImResetIxImage, which must take a shown image off the element
// before its list is deleted. The element is valid only while its base part and both pointers,
// where set, are valid.
unsigned char CImElement::IsValid() const {
    return CCoElement::IsValid() && (image_ == nullptr || image_->IsValid()) &&
                   (ixImage_ == nullptr || ixImage_->IsValid())
               ? 1
               : 0;
}

long CImElement::SetImage(unsigned long n, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update) {
    if (ixImage_ == nullptr) {
        return SetErr_(15);
    }
    unsigned char shared = 0;
    CImage* image = ixImage_->Image(n, shared);
    // An index past the end, such as 2 in a list of two, stops here, so the image already shown
    // stays.
    if (image == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    return SetImage(image, shared, dispose, resetShadow, resetGlow, update);
}

long CImElement::SetImage(unsigned char dispose, unsigned char resetShadow,
                          unsigned char resetGlow, unsigned char update) {
    if (ixImage_ == nullptr) {
        return SetErr_(15);
    }
    unsigned char shared = 0;
    CImage* image = ixImage_->Image(shared);
    if (image == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    return SetImage(image, shared, dispose, resetShadow, resetGlow, update);
}

long CImElement::ImResetIxImage(unsigned char dispose) {
    if (ixImage_ != nullptr && dispose) {
        // Must run before the delete, or image_ would point to an image that went with its list;
        // dispose is 0 in the call so that the element leaves the image to the list.
        if (ixImage_->Holds(image_)) {
            // The shown image goes with its list.
            SetImage(nullptr, 0, 0, 1, 1, 1);
        }
        delete ixImage_;
    }
    ixImage_ = nullptr;
    return 0;
}

long CImElement::SetIxImage(CIxImage* list, unsigned char dispose) {
    // Setting the list already held changes nothing; otherwise it would be deleted and then stored
    // again.
    if (list != ixImage_) {
        ImResetIxImage(dispose);
        ixImage_ = list;
    }
    return 0;
}

namespace {

CSpoolSys* ImListSpoolSys() {
    return CAppl::appl_ != nullptr ? CAppl::appl_->SpoolSys() : nullptr;
}

}  // namespace

long CImElement::SetIxImage(CResourceEnv& env, long id, unsigned long index,
                            unsigned char dispose) {
    CIxImage* list = nullptr;
    // The new list is made first, so a failed load returns with the old list and image untouched.
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, ImListSpoolSys(), env, id, index));
    return SetIxImage(list, dispose);
}

long CImElement::SetIxImage(CResourceEnv& env, const char* name, unsigned long index,
                            unsigned char dispose) {
    CIxImage* list = nullptr;
    TALMO_RETURN_IF_ERROR(elrec::MakeList(list, ImListSpoolSys(), env, name, index));
    return SetIxImage(list, dispose);
}
