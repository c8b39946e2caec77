// The window driver of the file dialogs: layout, keys and drawing.
#include "platform/talmo/filedialogview.h"

#include <algorithm>
#include <memory>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/image.h"

namespace {

// The widest the box gets; a narrower canvas narrows it in Draw.
constexpr long kFdvWidth = 520;
constexpr long kFdvRows = 10;  // entries shown at once
constexpr long kFdvLine = 18;
constexpr std::uint32_t kFdvPanel = 0xFFF2F2F2u;
constexpr std::uint32_t kFdvFrame = 0xFF606060u;
constexpr std::uint32_t kFdvText = 0xFF000000u;
constexpr std::uint32_t kFdvSelected = 0xFFB8D0F0u;
constexpr std::uint32_t kFdvNotice = 0xFFB00000u;
// Passed to the back end's Wait between two polls that found nothing.
constexpr std::uint32_t kFdvWaitMs = 50;

std::string FdvKind(eFileDialogKind kind) {
    switch (kind) {
        case eFileDialogKind::kOpen:
            return "Open";
        case eFileDialogKind::kSave:
            return "Save";
        case eFileDialogKind::kFolder:
            return "Choose a folder";
    }
    // Reached only by a value outside the enumerators; Draw would then show an empty title.
    return std::string();
}

}  // namespace

// Polls the back end itself, so the dialog runs a loop nested inside its caller. A quit is latched
// in quit_: once seen, later calls return false at once, so a quit taken while Ask is waiting also
// ends the loop in Run.
bool CWindowFileDialogs::NextEvent(sTalmoEvent& event) {
    if (appl_ == nullptr || quit_) return false;
    MTalmoBackEnd* backEnd = appl_->Loop()->BackEnd();
    for (;;) {
        if (backEnd->Poll(&event)) {
            if (event.kind == eTalmoEvent::kQuit) {
                quit_ = true;
                return false;
            }
            return true;
        }
        backEnd->Wait(kFdvWaitMs);
    }
}

// The state calls back through a plain function pointer; data is the driver that Run passed to
// SetAnswerer.
bool CWindowFileDialogs::AskThunk(void* data, const std::string& question) {
    return static_cast<CWindowFileDialogs*>(data)->Ask(question);
}

// Runs inside a key press that Run is still handling, and reads from the same event source, so the
// answering key does not reach HandleKey. It needs state_, which Run sets. Other keys are ignored,
// and a quit counts as no, so nothing is replaced on the way out.
bool CWindowFileDialogs::Ask(const std::string& question) {
    Draw(*state_, question + "  (Y / N)");
    sTalmoEvent e;
    while (NextEvent(e)) {
        if (e.kind != eTalmoEvent::kKeyDown) continue;
        if (e.character == 'y' || e.character == 'Y' || e.vkey == kVkReturn) return true;
        if (e.character == 'n' || e.character == 'N' || e.vkey == kVkEscape) return false;
    }
    return false;
}

// Works on entries_ and selected_ as the last Draw left them, so a Draw has to follow each key
// that may change the listing. Run does this.
void CWindowFileDialogs::HandleKey(CFileDialogState& state, const sTalmoEvent& e) {
    const long count = static_cast<long>(entries_.size());
    switch (e.vkey) {
        case kVkEscape:
            state.PressCancel();
            return;
        case kVkReturn: {
            // A trailing slash marks a folder in the listing.
            const bool onFolder = selected_ >= 0 && selected_ < count &&
                                  entries_[std::size_t(selected_)].back() == '/';
            // Return enters the selected folder only if the name field is empty or still holds
            // that folder's name: "album/" selected puts "album" in the field, and "album" plus
            // "/" matches. Once another name is typed, Return means OK for that name.
            if (onFolder &&
                (state.TypedName().empty() ||
                 state.TypedName() + "/" == entries_[std::size_t(selected_)])) {
                state.ChangeFolder(entries_[std::size_t(selected_)]);
                // The field held the folder's own name, which would mean nothing inside it.
                state.TypeName(std::string());
                selected_ = -1;
            } else {
                // OK on a typed folder name moves there instead of finishing. The old index would
                // then point into another folder's listing, so a changed folder drops the
                // selection.
                const std::string folder = state.Folder();
                state.PressOk();
                if (state.Folder() != folder) selected_ = -1;
            }
            return;
        }
        case kVkTab: {
            const long types = static_cast<long>(state.Request().filters.size());
            // The index counts from 1 and wraps: with two types, 1 % 2 + 1 is 2 and 2 % 2 + 1 is
            // 1. The check on types also avoids a division by zero.
            if (types > 0) state.ChooseFilter(state.FilterIndex() % types + 1);
            selected_ = -1;
            return;
        }
        case kVkUp:
        case kVkDown: {
            // With no entries the clamp below would get an upper bound under its lower one, which
            // std::clamp does not allow.
            if (count == 0) return;
            const long step = e.vkey == kVkUp ? -1 : 1;
            // With nothing selected (-1), Down gives 0 and Up gives -2, clamped to 0, so either
            // key lands on the first entry.
            selected_ = std::clamp(selected_ + step, 0L, count - 1);
            const std::string& entry = entries_[std::size_t(selected_)];
            state.TypeName(entry.back() == '/' ? entry.substr(0, entry.size() - 1)
                                               : entry);
            replaceName_ = true;
            return;
        }
        case kVkLeft:
        case kVkRight: {
            const sDialogList& list = state.ExtraList();
            state.SelectExtra(list.selection + (e.vkey == kVkLeft ? -1 : 1));
            return;
        }
        case kVkBack: {
            // Backspace on a name still marked for replacement clears it whole, as deleting
            // selected text would. The check below matters because pop_back on an empty string is
            // undefined.
            std::string name = replaceName_ ? std::string() : state.TypedName();
            if (!name.empty()) name.pop_back();
            state.TypeName(name);
            replaceName_ = false;
            return;
        }
        default:
            break;
    }
    // Printable ASCII only, so control characters that come with a key do not enter the name.
    if (e.character >= 32 && e.character < 127) {
        // The proposed name is replaced by the first key typed, as a
        // selected text would be.
        const std::string name = replaceName_ ? std::string() : state.TypedName();
        state.TypeName(name + static_cast<char>(e.character));
        replaceName_ = false;
    }
}

void CWindowFileDialogs::Draw(const CFileDialogState& state,
                              const std::string& question) {
    // Refreshes the listing and builds all the text before looking for a canvas, so entries_ and
    // lines_ are current even when nothing can be painted.
    entries_ = state.Listing();
    const long count = static_cast<long>(entries_.size());
    // The listing may have shrunk since the last Draw; an empty one turns the selection into -1.
    if (selected_ >= count) selected_ = count - 1;
    // Scrolls just far enough to show the selection. With entry 12 selected and first_ at 0,
    // first_ becomes 3 and rows 3 to 12 show. The last clamp keeps the window within the listing,
    // or at 0 if everything fits.
    if (selected_ >= 0 && selected_ < first_) first_ = selected_;
    if (selected_ >= first_ + kFdvRows) first_ = selected_ - kFdvRows + 1;
    first_ = std::clamp(first_, 0L, std::max(0L, count - kFdvRows));

    const sFileDialogRequest& r = state.Request();
    lines_.clear();
    lines_.push_back(r.title.empty() ? FdvKind(r.kind) : r.title);
    lines_.push_back("Folder: " + state.Folder());
    for (long i = first_; i < std::min(count, first_ + kFdvRows); ++i) {
        lines_.push_back((i == selected_ ? "> " : "  ") + entries_[std::size_t(i)]);
    }
    // Blank rows fill the list up to ten, so the box keeps its height from folder to folder.
    for (long i = std::min(count, first_ + kFdvRows) - first_; i < kFdvRows; ++i) {
        lines_.push_back(std::string());
    }
    lines_.push_back("Name: " + state.TypedName() + "_");
    const long type = state.FilterIndex();
    // An index of 0 means no filter is chosen; others count from 1, hence the minus one.
    lines_.push_back(type >= 1 ? "Type: " + r.filters[std::size_t(type - 1)].description
                               : std::string("Type: all files"));
    if (!r.extraLabel.empty()) {
        const sDialogList& list = state.ExtraList();
        lines_.push_back(r.extraLabel + " " +
                         (list.enabled && list.selection >= 0
                              ? list.items[std::size_t(list.selection)]
                              : std::string("(none)")));
    }
    // A question takes the place of the latest notice. The line is added even when empty, because
    // the colouring below finds it by its place, second from the end.
    const std::string notice =
        !question.empty()
            ? question
            : (state.Notices().empty() ? std::string() : state.Notices().back());
    lines_.push_back(notice);
    lines_.push_back("Return: OK   Escape: Cancel   Tab: file type");

    CCanvas* canvas = appl_ != nullptr ? appl_->Canvas() : nullptr;
    if (canvas == nullptr) return;
    // Without an extra list there are 16 lines: 16 * 18 + 12 = 300. The 12 leaves six above the
    // first line and six below the last.
    const long height = kFdvLine * static_cast<long>(lines_.size()) + 12;
    const long width = std::min<long>(kFdvWidth, canvas->Width());
    const long left = (canvas->Width() - width) / 2;
    const long top = std::max(0L, (canvas->Height() - height) / 2);
    // The order is top, left, bottom, right.
    const CiRect box(top, left, top + height, left + width);
    canvas->FillRect(box, kFdvPanel);
    canvas->FrameRect(box, kFdvFrame, 1);
    CFoStyle style("helvetica 12 black");
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const long y = top + 6 + long(i) * kFdvLine;
        // The marker put before the selected entry above is what identifies its row here.
        const bool selectedRow = lines_[i].rfind("> ", 0) == 0;
        if (selectedRow) {
            canvas->FillRect(CiRect(y, left + 4, y + kFdvLine, left + width - 4),
                             kFdvSelected);
        }
        if (!style.IsValid() || lines_[i].empty()) continue;
        style.SetColor(i + 2 == lines_.size() ? kFdvNotice : kFdvText);
        // The ascent moves the point from the top of the row down to the text's baseline; the box
        // clips names that are too long.
        canvas->DrawText(style, lines_[i].c_str(),
                         C2Vector(float(left + 8), float(y + style.Ascent() + 2)), box);
    }
    Present();
}

void CWindowFileDialogs::Present() {
    if (appl_ == nullptr || appl_->Canvas() == nullptr) return;
    appl_->Canvas()->Present(appl_->Loop()->BackEnd());
}

// One driver serves many dialogs, so everything left from the previous one is reset first.
// replaceName_ starts true so that the first key replaces the proposed name.
void CWindowFileDialogs::Run(CFileDialogState& state) {
    state_ = &state;
    selected_ = -1;
    first_ = 0;
    quit_ = false;
    replaceName_ = true;
    // What the dialog covers is put back when it closes.
    CCanvas* canvas = appl_ != nullptr ? appl_->Canvas() : nullptr;
    std::unique_ptr<CImage> saved;
    if (canvas != nullptr) {
        // If the copy cannot be made the dialog still runs, but the picture under it is not
        // restored.
        saved = std::make_unique<CImage>(
            CImCreation(appl_->SpoolSys(), canvas->Width(), canvas->Height()),
            CImParms());
        if (!saved->IsValid() || saved->CopyIVs(*canvas->Image()) != 0) saved.reset();
    }
    // Must be in place before the first key, since OK may need to ask about replacing a file.
    state.SetAnswerer(&CWindowFileDialogs::AskThunk, this);
    Draw(state, std::string());
    sTalmoEvent e;
    while (!state.Finished() && NextEvent(e)) {
        if (e.kind == eTalmoEvent::kKeyDown) {
            HandleKey(state, e);
            // A key that finished the dialog needs no redraw.
            if (!state.Finished()) Draw(state, std::string());
        } else if (e.kind == eTalmoEvent::kRedraw) {
            Draw(state, std::string());
        }
    }
    // The loop ended without an answer, because of a quit or a missing application, so the caller
    // is given a cancel.
    if (!state.Finished()) state.PressCancel();
    state.SetAnswerer(nullptr, nullptr);
    if (canvas != nullptr && saved != nullptr) {
        canvas->Image()->CopyIVs(*saved);
        Present();
    }
    // The quit the dialog took is the program's: it goes on once the
    // dialog is gone.
    if (quit_ && appl_ != nullptr) {
        // The closure holds the application's pointer, not this driver, so it does not depend on
        // the driver when the queue runs later.
        CAppl* appl = appl_;
        appl->PostToASQ([appl] { appl->Stop(); });
    }
    // The state belongs to the caller, so no pointer to it is kept past this call.
    state_ = nullptr;
}
