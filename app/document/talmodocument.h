// The document base and its observers.
//
// A CTalmoDocument has a name, a modified flag and a list of observers
// (CTalmoView). Every change of the document is announced by one broadcast,
// UpdateAllViews, which hands each observer a hint number (ViewHint) and
// four values; each observer decides by the hint what to refresh. The
// document does not own its observers: they belong to the element tree or
// are the application object itself.
//
// An observer may add or remove views while a broadcast runs (a view that
// closes itself on a hint): the broadcast walks the list as it was when it
// began and skips the views removed meanwhile.
#pragma once

#include <cstdint>

#include "platform/talmo/mempool.h"

class CTalmoDocument;

// The hint numbers the parts of the program send; the four values are 0
// unless said otherwise.
enum ViewHint : long {
    kHintRefresh = 0,            // general refresh
    kHintDocumentClosing = 1,    // the document is going away
    kHintDocumentSaved = 2,      // the document was saved
    kHintDocumentOpened = 3,     // a document was opened, or the views attached
    kHintGeometryChanged = 4,    // scene geometry or the world camera changed
    kHintTexturesChanged = 5,    // face textures were registered anew
    kHintSceneMode = 6,          // a = the force flag of the change
    kHintInteractionMode = 7,    // a = the caller's value
    kHintPhotoAdded = 10,        // a = -1, b = pointer to its name (TRefString)
    kHintPhotoDeleted = 11,      // a = pointer to the deleted photograph's name
    kHintPhotoCurrent = 12,      // a = pointer to the current photograph's name
    kHintPrimitiveCreated = 20,  // a primitive was created
    kHintPrimitiveDeleted = 21,  // the selected primitive was deleted
    kHintPrefsChanged = 40,      // preference values changed
    kHintTexturesExtracted = 41,
    kHintParametersChanged = 50,  // unfixed, unstacked or turned
    kHintPrefsChanged2 = 51,
    kHintPrefsValue = 52,       // a = the value
    kHintKeyframeAdded = 60,    // a = its index, b = pointer to the world camera
    kHintKeyframeRemoved = 61,  // a = its index
    kHintKeyframesCleared = 62,
    kHintPlacingPrimitive = 100,  // a new primitive is being placed
    kHintProgressCreated = 200,
    kHintProgressDestroyed = 201,
    kHintModalBegan = 202,  // the outermost modal level began
    kHintModalEnded = 203,  // and ended
    kHintUndone = 300,
    kHintRedone = 301,
};

// An observer of a document.
class CTalmoView {
  public:
    CTalmoView() = default;
    explicit CTalmoView(CTalmoDocument* document) : document_(document) {}
    virtual ~CTalmoView();

    // The document this view was last added to (not cleared by a removal;
    // cleared when that document goes away while the view is listed).
    virtual CTalmoDocument* Document() const { return document_; }
    virtual CTalmoDocument* SetDocument(CTalmoDocument* document) {
        document_ = document;
        return document_;
    }
    // The document changed: |hint| says how, |a| to |d| carry its values
    // (numbers, or pointers the hint names). 0 means success.
    virtual long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                        std::intptr_t d) = 0;

  private:
    CTalmoDocument* document_ = nullptr;
};

class CTalmoDocument : public CBaseObject {
  public:
    // A document named |name| (null: none), unmodified, with no views.
    explicit CTalmoDocument(const char* name = nullptr);
    // Tells every listed view that the document goes (kHintDocumentClosing),
    // then clears the document field of those that still point to it. No
    // view is deleted.
    ~CTalmoDocument() override;

    // The kept name; null when none.
    virtual const char* Name() const { return name_; }
    // Keeps a copy of |name| (null: none). |name| may be the kept name
    // itself. When memory is short the name before stays and err_ is 9.
    virtual void SetName(const char* name);
    virtual unsigned char IsModified() const { return modified_; }
    virtual unsigned char SetModified(unsigned char modified) {
        modified_ = modified;
        return modified_;
    }

    virtual std::size_t ViewCount() const { return views_.Count(); }
    // View |n| (from 0); null when |n| is not below the count.
    virtual CTalmoView* View(std::size_t n) const;
    // Sets the view's document and appends it: 16 for a null view, 17 for
    // one already listed, 9 when the list cannot grow (the view is then
    // neither listed nor changed).
    virtual long AddView(CTalmoView* view);
    // Removes |view|, keeping the order of the others, and deletes it when
    // |deleteView| is set: 6 when it is not listed. The view's document
    // field is left as it is.
    virtual long RemoveView(CTalmoView* view, unsigned char deleteView);
    // Calls Update on every listed view but |sender| (null skips none), in
    // list order, leaving each answer in err_; stops at the first non-zero
    // answer and returns it.
    virtual long UpdateAllViews(long hint, std::intptr_t a, std::intptr_t b,
                                std::intptr_t c, std::intptr_t d, CTalmoView* sender);

    // Two operations of the document classes that nothing calls yet.
    virtual long Reserved1(std::int32_t value) = 0;
    virtual long Reserved2(std::int32_t value) = 0;

  private:
    // The base's own SetName, which the constructor and destructor use.
    void KeepName(const char* name);
    bool Lists(const CTalmoView* view) const;
    std::size_t IndexOf(const CTalmoView* view) const;

    char* name_ = nullptr;
    unsigned char modified_ = 0;
    CDynTable views_{sizeof(CTalmoView*)};
};

// Asks one view for a plain refresh (Update with hint 0) when a block is
// left; the answer is ignored.
class CViewUpdater : public CBaseObject {
  public:
    explicit CViewUpdater(CTalmoView* view) : view_(view) {}
    ~CViewUpdater() override;

  private:
    CTalmoView* view_;
};
