// Progress displays of the image library.
#include "rastrel/progress.h"

namespace {

// A static inside the function exists from its first use, whatever order files are initialised in.
// The reference lets SetListener assign through it.
MRsProgressListener*& Listener() {
    static MRsProgressListener* listener = nullptr;
    return listener;
}

bool& Disabled() {
    static bool off = false;
    return off;
}

constexpr auto kShowEvery = std::chrono::milliseconds(800);
constexpr auto kKeyEvery = std::chrono::milliseconds(300);

}  // namespace

void CRsProgress::SetListener(MRsProgressListener* listener) {
    Listener() = listener;
}

void CRsProgress::GlobalProgressDisable(unsigned char off) {
    Disabled() = off != 0;
}

CRsProgress::CRsProgress(const char* title, long total) : total_(total) {
    if (!Disabled() && Listener() != nullptr) {
        Listener()->Begin(title != nullptr ? title : "", total_);
        shown_ = true;
    }
    lastShown_ = lastKey_ = std::chrono::steady_clock::now();
}

CRsProgress::~CRsProgress() {
    // The listener may have been removed since Begin, so it is tested again.
    if (shown_ && Listener() != nullptr) {
        Listener()->End();
    }
}

long CRsProgress::Advance() {
    // Counted even without a display, so Done stays right.
    ++done_;
    if (!shown_ || Listener() == nullptr) {
        return 0;
    }
    // The listener hears every step (it is the framework's bookkeeping); a
    // window would repaint only every kShowEvery.
    Listener()->Advance(done_);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ >= kShowEvery) {
        lastShown_ = now;
    }
    // The first step reads the key at once. With steps at 0, 100 and 350 ms it is read at 0 and
    // 350. A step answered with 24 has already been counted and reported.
    if (now - lastKey_ >= kKeyEvery || done_ == 1) {
        lastKey_ = now;
        if (Listener()->CancelPressed()) {
            return 24;
        }
    }
    return 0;
}
