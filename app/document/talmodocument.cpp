// The document base and its observers.
#include "app/document/talmodocument.h"

#include <cstring>
#include <vector>

#include "platform/talmo/talmoerror.h"

CTalmoView::~CTalmoView() = default;

CTalmoDocument::CTalmoDocument(const char* name) {
    KeepName(name);
}

CTalmoDocument::~CTalmoDocument() {
    // KeepName is not virtual, so it can run here. The name is dropped before the broadcast, and a
    // view that reads Name() on the closing hint gets null.
    KeepName(nullptr);
    // The answer is ignored. A view that answers non-zero stops the broadcast, so later views are
    // not told, yet the loop below still clears their pointers.
    UpdateAllViews(kHintDocumentClosing, 0, 0, 0, 0, nullptr);
    // A view that outlives the document must not keep pointing to it.
    for (std::size_t i = 0; i < views_.Count(); ++i) {
        CTalmoView* view = View(i);
        if (view->Document() == this) {
            view->SetDocument(nullptr);
        }
    }
}

void CTalmoDocument::SetName(const char* name) {
    KeepName(name);
}

void CTalmoDocument::KeepName(const char* name) {
    char* copy = nullptr;
    if (name != nullptr) {
        // One byte more for the terminator: "house" takes 6.
        const std::size_t bytes = std::strlen(name) + 1;
        copy = static_cast<char*>(CMemPool::Data()->Allocate(bytes));
        if (copy == nullptr) {
            SetErr_(kTalmoMemory);
            return;
        }
        std::memcpy(copy, name, bytes);
    }
    // Freed only now: |name| may be the kept name itself.
    CMemPool::Dispose(name_);
    name_ = copy;
}

CTalmoView* CTalmoDocument::View(std::size_t n) const {
    if (n >= views_.Count()) {
        return nullptr;
    }
    CTalmoView* view = nullptr;
    // The table's entries are raw bytes of pointer size, so the pointer is copied out and not read
    // through a cast.
    std::memcpy(&view, views_.Entry(n), sizeof view);
    return view;
}

std::size_t CTalmoDocument::IndexOf(const CTalmoView* view) const {
    for (std::size_t i = 0; i < views_.Count(); ++i) {
        if (View(i) == view) {
            return i;
        }
    }
    // The count stands for "not found", since a valid index is below it; Lists and RemoveView test
    // for it.
    return views_.Count();
}

bool CTalmoDocument::Lists(const CTalmoView* view) const {
    return IndexOf(view) < views_.Count();
}

long CTalmoDocument::AddView(CTalmoView* view) {
    if (view == nullptr) {
        return SetErr_(16);
    }
    if (Lists(view)) {
        return SetErr_(17);
    }
    if (views_.Append(&view) == 0) {
        return SetErr_(kTalmoMemory);
    }
    // Set only after Append succeeded, which keeps a view that was refused unchanged.
    view->SetDocument(this);
    return SetErr_(kTalmoNoErr);
}

long CTalmoDocument::RemoveView(CTalmoView* view, unsigned char deleteView) {
    const std::size_t at = IndexOf(view);
    if (at >= views_.Count()) {
        return SetErr_(kTalmoNoResource);
    }
    // Taken out before the delete, so the list holds no pointer to a view being destroyed.
    views_.Remove(at);
    if (deleteView != 0 && view != nullptr) {
        delete view;
    }
    return SetErr_(kTalmoNoErr);
}

long CTalmoDocument::UpdateAllViews(long hint, std::intptr_t a, std::intptr_t b,
                                    std::intptr_t c, std::intptr_t d,
                                    CTalmoView* sender) {
    std::vector<CTalmoView*> listed;
    listed.reserve(views_.Count());
    for (std::size_t i = 0; i < views_.Count(); ++i) {
        listed.push_back(View(i));
    }
    for (CTalmoView* view : listed) {
        // Lists compares pointers only. A view deleted by an earlier observer is skipped here
        // without being dereferenced.
        if (view == sender || !Lists(view)) {
            continue;
        }
        // The view may have deleted itself in this call; after it only the status is used.
        const long status = SetErr_(view->Update(hint, a, b, c, d));
        if (status != 0) {
            return status;
        }
    }
    return SetErr_(kTalmoNoErr);
}

CViewUpdater::~CViewUpdater() {
    if (view_ != nullptr) {
        view_->Update(kHintRefresh, 0, 0, 0, 0);
    }
}
