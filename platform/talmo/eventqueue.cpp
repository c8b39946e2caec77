// The scripted back end and the event record's text form.
#include "platform/talmo/eventqueue.h"

#include <algorithm>

#include "platform/talmo/timer.h"

// Turns event records into short text and replays scripted input in simulated time. Script and its
// helpers append to script_ in time order, Wait moves now_ forward, and Poll hands over the front
// event once it is due, so a wait costs no real time. Present and PresentArea copy the pixels
// shown into frame_, where tests read them, and record how many pixels were taken and which area
// was last updated.
std::string sTalmoEvent::ToString() const {
    // Indexed by the numeric value of kind, so the names must stay in the order of eTalmoEvent:
    // kQuit has the value 8 and finds "quit" at index 8. A new enumerator needs its name at the
    // same position.
    static const char* const kNames[] = {
        "menu",      "keydown",  "keyup",      "buttondown", "buttonup",
        "move",      "activate", "deactivate", "quit",       "rbuttondown",
        "rbuttonup", "redraw",   "drop"};
    std::string text = kNames[static_cast<int>(kind)];
    text += " t=" + std::to_string(time);
    switch (kind) {
        case eTalmoEvent::kMenu:
            text += " id=" + std::to_string(menuId);
            break;
        case eTalmoEvent::kKeyDown:
        case eTalmoEvent::kKeyUp:
            text += " vk=" + std::to_string(vkey) + " ch=" + std::to_string(character) +
                    " mods=" + std::to_string(modifiers);
            break;
        case eTalmoEvent::kButtonDown:
        case eTalmoEvent::kButtonUp:
        case eTalmoEvent::kPointerMove:
        case eTalmoEvent::kRButtonDown:
        case eTalmoEvent::kRButtonUp:
            text += " at " + std::to_string(x) + "," + std::to_string(y);
            break;
        case eTalmoEvent::kDropFiles:
            text += " files=" + std::to_string(files.size());
            break;
        default:
            break;
    }
    return text;
}

MTalmoBackEnd::~MTalmoBackEnd() = default;

CScriptedBackEnd::CScriptedBackEnd() {
    CTimer::SetSource([this] { return now_; });
}

CScriptedBackEnd::~CScriptedBackEnd() {
    // The source set in the constructor captures this, so it is replaced before the object goes
    // away.
    CTimer::SetSource({});
}

void CScriptedBackEnd::Script(const sTalmoEvent& event) {
    sTalmoEvent e = event;
    // Keeps script_ sorted by time, which Poll and Wait rely on when they look only at the front.
    // After an event at 10, one given for 5 is stored at 10.
    if (!script_.empty() && e.time < script_.back().time) {
        e.time = script_.back().time;
    }
    script_.push_back(e);
}

void CScriptedBackEnd::Key(std::uint32_t at, int vkey, std::uint32_t character,
                           std::uint32_t mods) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kKeyDown;
    e.time = at;
    e.vkey = vkey;
    e.character = character;
    e.modifiers = mods;
    Script(e);
    // The record is reused, so the release carries the same key, character, modifiers and time as
    // the press.
    e.kind = eTalmoEvent::kKeyUp;
    Script(e);
}

void CScriptedBackEnd::Drop(std::uint32_t at, const std::vector<std::string>& files) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kDropFiles;
    e.time = at;
    e.files = files;
    Script(e);
}

void CScriptedBackEnd::Click(std::uint32_t at, int x, int y, std::uint32_t holdMs) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kButtonDown;
    e.time = at;
    e.x = x;
    e.y = y;
    Script(e);
    e.kind = eTalmoEvent::kButtonUp;
    e.time = at + holdMs;
    Script(e);
}

void CScriptedBackEnd::Move(std::uint32_t at, int x, int y) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kPointerMove;
    e.time = at;
    e.x = x;
    e.y = y;
    Script(e);
}

void CScriptedBackEnd::Menu(std::uint32_t at, long menuId) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kMenu;
    e.time = at;
    e.menuId = menuId;
    Script(e);
}

void CScriptedBackEnd::Quit(std::uint32_t at) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kQuit;
    e.time = at;
    Script(e);
}

bool CScriptedBackEnd::Poll(sTalmoEvent* event) {
    if (script_.empty() || script_.front().time > now_) {
        return false;
    }
    *event = script_.front();
    script_.pop_front();
    return true;
}

void CScriptedBackEnd::Wait(std::uint32_t ms) {
    if (!script_.empty() && script_.front().time <= now_) {
        return;  // something is waiting already
    }
    // A wait of 0 counts as 1 ms, so a loop that keeps waiting still moves the clock. From now_
    // 10, a wait of 50 ends at 60, or at 30 if the next event is due then.
    std::uint32_t until = now_ + (ms > 0 ? ms : 1);
    if (!script_.empty() && script_.front().time < until) {
        until = script_.front().time;
    }
    now_ = until;
}

void CScriptedBackEnd::Present(const std::uint32_t* pixels, int width, int height,
                               int rowPixels) {
    ++presents_;
    frameWidth_ = width > 0 ? width : 0;
    frameHeight_ = height > 0 ? height : 0;
    frame_.assign(static_cast<std::size_t>(frameWidth_) * frameHeight_, 0);
    for (int y = 0; y < frameHeight_; ++y) {
        // Source rows lie rowPixels apart, while frame_ is packed with frameWidth_ pixels to a
        // row.
        std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * rowPixels, frameWidth_,
                    frame_.begin() + static_cast<std::ptrdiff_t>(y) * frameWidth_);
    }
    pixelsTaken_ += std::uint64_t(frameWidth_) * std::uint64_t(frameHeight_);
    lastArea_[0] = 0;
    lastArea_[1] = 0;
    lastArea_[2] = frameWidth_;
    lastArea_[3] = frameHeight_;
}

void CScriptedBackEnd::PresentArea(const std::uint32_t* pixels, int width, int height,
                                   int rowPixels, int x, int y, int w, int h) {
    // A part can only be laid over a kept frame of the same size; otherwise the whole image is
    // taken.
    if (width != frameWidth_ || height != frameHeight_) {
        Present(pixels, width, height, rowPixels);
        return;
    }
    // Both edges are clamped separately: with width 200, x -5 and w 20, columns 0 to 14 are
    // copied.
    const int x0 = std::clamp(x, 0, width), x1 = std::clamp(x + w, 0, width);
    const int y0 = std::clamp(y, 0, height), y1 = std::clamp(y + h, 0, height);
    ++presents_;
    for (int row = y0; row < y1; ++row) {
        std::copy(pixels + std::ptrdiff_t(row) * rowPixels + x0,
                  pixels + std::ptrdiff_t(row) * rowPixels + x1,
                  frame_.begin() + std::ptrdiff_t(row) * width + x0);
    }
    // An area wholly outside the image adds no pixels, though it still counts as a presentation.
    pixelsTaken_ +=
        std::uint64_t(x1 > x0 ? x1 - x0 : 0) * std::uint64_t(y1 > y0 ? y1 - y0 : 0);
    lastArea_[0] = x0;
    lastArea_[1] = y0;
    lastArea_[2] = x1 - x0;
    lastArea_[3] = y1 - y0;
}
