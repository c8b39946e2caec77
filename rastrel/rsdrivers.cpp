// The library's own drivers of the chooser popup, the colour chooser and
// the mail form.
#include "rastrel/rsdrivers.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/image.h"
#include "platform/talmo/sdlbackend.h"
#include "rastrel/pshostpopup.h"
#include "rastrel/pshostregistry.h"

namespace rsdrivers {

// Runs short modal phases drawn straight onto the application's canvas: a one-column list and a
// three-field text form. InstallDefaults puts TrackPopup, PickColour and RunMailForm into their
// hooks; the first two fill a CRsCanvasPopup and turn its 1-based row into a command number or a
// colour. The list and the form take events directly from the back end with Poll and Wait, inside
// a CRsCanvasPhase that saves the canvas before the first drawing and restores it on leaving.
// Windowed is the gate in front of all three, because the code behind it dereferences the
// application, canvas and back end unchecked.
bool Windowed() {
    CAppl* appl = CAppl::appl_;
    return appl != nullptr && appl->Canvas() != nullptr &&
           dynamic_cast<CSdlBackEnd*>(appl->Loop()->BackEnd()) != nullptr;
}

namespace {

// Row height for drawing and for ItemAt's hit test alike; both must use the same value or clicks
// land on the wrong row.
constexpr long kPopupLine = 18;
constexpr long kPopupMinWidth = 120;
constexpr std::uint32_t kPopupPanel = 0xFFF0F0F0u;
constexpr std::uint32_t kPopupFrame = 0xFF606060u;
constexpr std::uint32_t kPopupHighlight = 0xFFB8D0F0u;
// Handed to Wait when Poll has no event, so that the popup and the mail form do not spin while
// idle.
constexpr std::uint32_t kWaitMs = 50;

// A modal phase over the application's canvas: what it covers is put back
// when it ends, and a quit it took goes on to the program once it is gone.
class CRsCanvasPhase {
  public:
    // Must be constructed before anything is drawn, since the canvas is copied here as it stands.
    explicit CRsCanvasPhase(CAppl& appl) : appl_(appl) {
        CCanvas& canvas = *appl.Canvas();
        saved_ = std::make_unique<CImage>(
            CImCreation(appl.SpoolSys(), canvas.Width(), canvas.Height()), CImParms());
        // Without a usable copy the phase still runs; the destructor then skips the restore.
        if (!saved_->IsValid() || saved_->CopyIVs(*canvas.Image()) != 0) saved_.reset();
        appl.BeginModality();
    }
    ~CRsCanvasPhase() {
        appl_.EndModality();
        if (saved_ != nullptr) {
            appl_.Canvas()->Image()->CopyIVs(*saved_);
            appl_.Canvas()->Present(appl_.Loop()->BackEnd());
        }
        // The stop is posted rather than called, so it runs from the queue after modality has
        // ended. The lambda holds the application's address and not this object, which is gone by
        // then.
        if (quit) {
            CAppl* a = &appl_;
            appl_.PostToASQ([a] { a->Stop(); });
        }
    }
    CRsCanvasPhase(const CRsCanvasPhase&) = delete;
    CRsCanvasPhase& operator=(const CRsCanvasPhase&) = delete;
    bool quit = false;

  private:
    CAppl& appl_;
    std::unique_ptr<CImage> saved_;
};

// A popup list drawn over the application's canvas with its top-left
// corner at the pointer and worked like the framework's menus: a release
// on an enabled item chooses it, a press outside or Escape closes it, Up,
// Down and Return choose from the keyboard.
class CRsCanvasPopup {
  public:
    void Append(const std::string& text, bool enabled, bool checked) {
        items_.push_back(sItem{text, enabled, checked});
    }
    // The item chosen (from 1); 0 for none.
    long Run();

  private:
    struct sItem {
        std::string text;
        bool enabled, checked;
    };
    // Maps a canvas point to a 1-based row, 0 outside; the right and bottom edges are exclusive.
    // With top 100 and y 140, 40 / 18 is 2, so the answer is row 3. Run makes the height an exact
    // multiple of the row height, so the result cannot exceed the item count.
    long ItemAt(long x, long y) const {
        if (x < place_.left || x >= place_.right || y < place_.top ||
            y >= place_.bottom) {
            return 0;
        }
        return (y - place_.top) / kPopupLine + 1;
    }
    // The range test comes first, so 0 (no row) and numbers past the end answer false without
    // touching items_.
    bool Enabled(long item) const {
        return item >= 1 && item <= long(items_.size()) && items_[item - 1].enabled;
    }
    void Draw(CCanvas& canvas, MTalmoBackEnd* backEnd) const;

    std::vector<sItem> items_;
    CiRect place_;
    // A 1-based row, or 0 for none. The pointer may put it on a disabled row; Draw then shows no
    // highlight and Return chooses nothing.
    long highlighted_ = 0;
};

void CRsCanvasPopup::Draw(CCanvas& canvas, MTalmoBackEnd* backEnd) const {
    canvas.FillRect(place_, kPopupPanel);
    canvas.FrameRect(place_, kPopupFrame, 1);
    CFoStyle style("helvetica 12 black");
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const long y = place_.top + long(i) * kPopupLine;
        if (long(i) + 1 == highlighted_ && items_[i].enabled) {
            // CiRect takes top, left, bottom, right. The bar stops one pixel short at both sides
            // to leave the frame's side lines visible.
            canvas.FillRect(CiRect(y, place_.left + 1, y + kPopupLine, place_.right - 1),
                            kPopupHighlight);
        }
        // Without a font the panel and the highlight are still drawn, just without text.
        if (!style.IsValid()) continue;
        style.SetColor(items_[i].enabled ? 0xFF000000u : 0xFF909090u);
        const std::string shown = (items_[i].checked ? "* " : "  ") + items_[i].text;
        canvas.DrawText(style, shown.c_str(),
                        C2Vector(float(place_.left + 6), float(y + style.Ascent() + 2)),
                        place_);
    }
    canvas.Present(backEnd);
}

// Works as a nested event loop and returns when the list closes. The answer stays 0 unless a
// release or Return hits an enabled row.
long CRsCanvasPopup::Run() {
    if (!Windowed() || items_.empty()) return 0;
    CAppl& appl = *CAppl::appl_;
    CCanvas& canvas = *appl.Canvas();
    MTalmoBackEnd* backEnd = appl.Loop()->BackEnd();
    std::size_t longest = 0;
    for (const sItem& i : items_) longest = std::max(longest, i.text.size());
    // Estimates 7 pixels per byte of the longest text plus 24 for margins and the check mark: 20
    // bytes give 164, while 10 bytes give 94 and are raised to 120.
    const long width = std::max<long>(kPopupMinWidth, long(longest) * 7 + 24);
    const long height = long(items_.size()) * kPopupLine;
    const long x = appl.Loop()->Input().x, y = appl.Loop()->Input().y;
    // Kept inside the canvas where it fits.
    const long left = std::max(0L, std::min<long>(x, canvas.Width() - width));
    const long top = std::max(0L, std::min<long>(y, canvas.Height() - height));
    place_ = CiRect(top, left, top + height, left + width);
    // Stands after the early return and before the first Draw; its destructor takes the list off
    // the canvas on return.
    CRsCanvasPhase phase(appl);
    long answer = 0;
    Draw(canvas, backEnd);
    for (bool done = false; !done;) {
        sTalmoEvent e;
        if (!backEnd->Poll(&e)) {
            backEnd->Wait(kWaitMs);
            continue;
        }
        // Remembered so that pointer moves within one row cause no redraw.
        const long before = highlighted_;
        switch (e.kind) {
            case eTalmoEvent::kQuit:
                // The quit is only noted here; the phase passes it on when it is destroyed, and
                // the popup answers 0.
                phase.quit = done = true;
                break;
            case eTalmoEvent::kRedraw:
                Draw(canvas, backEnd);
                break;
            case eTalmoEvent::kPointerMove:
                highlighted_ = ItemAt(e.x, e.y);
                break;
            case eTalmoEvent::kButtonDown:
            case eTalmoEvent::kRButtonDown:
                highlighted_ = ItemAt(e.x, e.y);
                // A press on a disabled row gives a non-zero row and so keeps the list open; the
                // release that follows closes it with 0.
                done = highlighted_ == 0;  // a press outside closes it
                break;
            case eTalmoEvent::kButtonUp:
            case eTalmoEvent::kRButtonUp: {
                const long item = ItemAt(e.x, e.y);
                // Any release ends the popup, also one outside the list or on a disabled row,
                // which answers 0.
                answer = Enabled(item) ? item : 0;
                done = true;
                break;
            }
            case eTalmoEvent::kKeyDown:
                if (e.vkey == kVkEscape) {
                    done = true;
                } else if (e.vkey == kVkReturn) {
                    answer = Enabled(highlighted_) ? highlighted_ : 0;
                    done = true;
                } else if (e.vkey == kVkDown || e.vkey == kVkUp) {
                    const long count = long(items_.size());
                    long at = highlighted_;
                    // Steps past disabled rows, wrapping at both ends. With three rows, Down from
                    // 3 gives (3 + 1 + 3) % 3 = 1, and Up from 1 gives 0, which stands for row 3.
                    // At most count steps are made, so a list with nothing enabled ends the search
                    // too.
                    for (long i = 0; i < count; ++i) {
                        at = (at + (e.vkey == kVkDown ? 1 : count - 1) + count) % count;
                        if (at == 0) at = count;
                        if (Enabled(at)) break;
                    }
                    // When the search found no enabled row, the highlight is cleared.
                    highlighted_ = Enabled(at) ? at : 0;
                }
                break;
            default:
                break;
        }
        if (!done && highlighted_ != before) Draw(canvas, backEnd);
    }
    return answer;
}

}  // namespace

// Flattens the menu and its submenus into one list, runs it and translates the chosen row back to
// a command number. The list opens at the loop's pointer position, not at the two position
// arguments.
long TrackPopup(int key, const std::map<int, CMenu>& menus, int, int) {
    const auto top = menus.find(key);
    if (!Windowed() || top == menus.end()) return 0;
    // One list: a submenu's items follow its title, indented, and each
    // keeps its own command number.
    CRsCanvasPopup popup;
    // Runs parallel to the popup's rows: row n belongs to commands[n - 1]. Rows must therefore be
    // added through the lambda below, which extends both together.
    std::vector<long> commands;
    const auto add = [&](const std::string& text, bool enabled, long command) {
        popup.Append(text, enabled && command != 0, false);
        commands.push_back(enabled ? command : 0);
    };
    for (int i = 1; i <= top->second.Count(); ++i) {
        const sMenuItem& item = *top->second.Item(i);
        if (item.separator) {
            add("------", false, 0);
            continue;
        }
        // A submenu number that has no entry in the map is treated as a plain item with a command
        // of its own.
        const auto sub = item.submenu != 0 ? menus.find(item.submenu) : menus.end();
        if (sub == menus.end()) {
            add(item.text, item.enabled, CMenuBar::ItemId(key, i));
            continue;
        }
        // A submenu's title is a disabled row, so it cannot be chosen. For Open, a title with two
        // items, and Close, the rows are 1, 2, 3 to 4, and 5; choosing row 4 answers the command
        // of the submenu's second item.
        add(item.text, false, 0);
        for (int j = 1; j <= sub->second.Count(); ++j) {
            const sMenuItem& inner = *sub->second.Item(j);
            // Skipped separators get no row, but j still counts them, so ItemId receives the
            // item's real position in its menu.
            if (inner.separator) continue;
            // Items below a disabled title are disabled with it.
            add("    " + inner.text, item.enabled && inner.enabled,
                CMenuBar::ItemId(item.submenu, j));
        }
    }
    const long chosen = popup.Run();
    return chosen >= 1 && std::size_t(chosen) <= commands.size()
               ? commands[std::size_t(chosen - 1)]
               : 0;
}

namespace {

struct sNamedColour {
    const char* name;
    std::int16_t rgb[3];
};

// The order is the order of the popup's rows; PickColour uses the chosen row minus one as the
// index.
constexpr sNamedColour kNamedColours[] = {
    {"Black", {0, 0, 0}},       {"Dark grey", {64, 64, 64}},
    {"Grey", {128, 128, 128}},  {"Light grey", {192, 192, 192}},
    {"White", {255, 255, 255}}, {"Red", {255, 0, 0}},
    {"Dark red", {128, 0, 0}},  {"Orange", {255, 128, 0}},
    {"Yellow", {255, 255, 0}},  {"Green", {0, 192, 0}},
    {"Dark green", {0, 96, 0}}, {"Cyan", {0, 255, 255}},
    {"Blue", {0, 0, 255}},      {"Dark blue", {0, 0, 128}},
    {"Magenta", {255, 0, 255}}, {"Brown", {128, 64, 0}},
};

}  // namespace

// Here rgb must point to three values. They are read to mark the current colour and overwritten
// only when a row was chosen.
bool PickColour(std::int16_t rgb[3]) {
    if (!Windowed()) return false;
    CRsCanvasPopup popup;
    for (const sNamedColour& c : kNamedColours) {
        // All three components must match exactly; a colour that is not in the table leaves the
        // list without a mark.
        popup.Append(c.name, true, std::equal(c.rgb, c.rgb + 3, rgb));
    }
    const long chosen = popup.Run();
    if (chosen < 1 || chosen > long(std::size(kNamedColours))) return false;
    std::copy(kNamedColours[chosen - 1].rgb, kNamedColours[chosen - 1].rgb + 3, rgb);
    return true;
}

// --- the mail form ---------------------------------------------------------------

namespace {

constexpr long kMailWidth = 460;
constexpr long kMailLine = 20;
constexpr std::uint32_t kMailPanel = 0xFFF2F2F2u;
constexpr std::uint32_t kMailFrame = 0xFF606060u;
constexpr std::uint32_t kMailFocus = 0xFFB8D0F0u;

// Appends |c| (a code point) to |text| in UTF-8.
void MailAppend(std::string& text, std::uint32_t c) {
    if (c < 0x80) {
        text.push_back(char(c));
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
        text.push_back(char(0xC0 | (c >> 6)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        text.push_back(char(0xE0 | (c >> 12)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else {
        text.push_back(char(0xF0 | (c >> 18)));
        text.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Removes the last UTF-8 character of |text|.
void MailBackspace(std::string& text) {
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Bytes of the form 10xxxxxx continue a character, so removal goes on until a byte of
        // another form has gone. For C3 A9 both bytes are removed; an empty text stays empty.
        if ((last & 0xC0) != 0x80) return;
    }
}

// Repaints the whole form from its current texts. The rows are the title, the three fields and the
// key help, which is why field focus is row focus + 1.
void MailDraw(CCanvas& canvas, MTalmoBackEnd* backEnd, const sMailForm& form, int focus) {
    const std::string* fields[3] = {&form.recipient, &form.subject, &form.body};
    const char* labels[3] = {"To: ", "Subject: ", "Text: "};
    std::vector<std::string> lines = {"Mail"};
    for (int i = 0; i < 3; ++i) {
        // The underscore marks the typing position on screen only; it never enters the form's
        // text.
        lines.push_back(labels[i] + *fields[i] + (i == focus ? "_" : ""));
    }
    lines.push_back("Return: Send   Escape: Cancel   Tab: next line");
    // Five rows of 20 plus 12 for the margins make 112 pixels.
    const long height = kMailLine * long(lines.size()) + 12;
    const long width = std::min<long>(kMailWidth, canvas.Width());
    const long left = (canvas.Width() - width) / 2;
    const long top = std::max(0L, (canvas.Height() - height) / 2);
    const CiRect box(top, left, top + height, left + width);
    canvas.FillRect(box, kMailPanel);
    canvas.FrameRect(box, kMailFrame, 1);
    CFoStyle style("helvetica 12 black");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long y = top + 6 + long(i) * kMailLine;
        if (long(i) == focus + 1) {
            canvas.FillRect(CiRect(y, left + 4, y + kMailLine, left + width - 4),
                            kMailFocus);
        }
        if (!style.IsValid()) continue;
        canvas.DrawText(style, lines[i].c_str(),
                        C2Vector(float(left + 8), float(y + style.Ascent() + 3)), box);
    }
    canvas.Present(backEnd);
}

}  // namespace

// Edits the caller's form in place, so text typed before Escape or a quit stays in it; the
// returned button tells whether to send.
int RunMailForm(sMailForm& form) {
    if (!Windowed()) return -1;
    CAppl& appl = *CAppl::appl_;
    CCanvas& canvas = *appl.Canvas();
    MTalmoBackEnd* backEnd = appl.Loop()->BackEnd();
    CRsCanvasPhase phase(appl);
    std::string* fields[3] = {&form.recipient, &form.subject, &form.body};
    int focus = 0;
    // Also the answer when a quit breaks the loop before a button key was pressed.
    int button = sMailForm::kCancel;
    MailDraw(canvas, backEnd, form, focus);
    for (bool done = false; !done;) {
        sTalmoEvent e;
        if (!backEnd->Poll(&e)) {
            backEnd->Wait(kWaitMs);
            continue;
        }
        if (e.kind == eTalmoEvent::kQuit) {
            phase.quit = true;
            break;
        }
        if (e.kind == eTalmoEvent::kRedraw) {
            MailDraw(canvas, backEnd, form, focus);
            continue;
        }
        // Pointer events are dropped here; the form is worked by keys alone.
        if (e.kind != eTalmoEvent::kKeyDown) continue;
        switch (e.vkey) {
            case kVkEscape:
                button = sMailForm::kCancel;
                done = true;
                break;
            case kVkReturn:
                button = sMailForm::kSend;
                done = true;
                break;
            case kVkTab:
                // Goes round the fields: 0, 1, 2 and back to 0.
                focus = (focus + 1) % 3;
                break;
            case kVkBack:
                MailBackspace(*fields[focus]);
                break;
            default:
                // Keeps control codes, DEL and keys with no character (0) out of the text.
                if (e.character >= 0x20 && e.character != 0x7F) {
                    MailAppend(*fields[focus], e.character);
                }
                break;
        }
        if (!done) MailDraw(canvas, backEnd, form, focus);
    }
    return button;
}

// Tests each hook separately, so a driver installed earlier stays and only the empty hooks are
// filled.
void InstallDefaults() {
    if (!CRastrel_PSHostPopup::HasTracker()) {
        CRastrel_PSHostPopup::SetDefaultTracker(&TrackPopup);
    }
    if (!CRastrel_PSHost::HasColorPicker()) CRastrel_PSHost::SetColorPicker(&PickColour);
    if (!HasMailDialogDriver()) SetMailDialogDriver(&RunMailForm);
}

}  // namespace rsdrivers
