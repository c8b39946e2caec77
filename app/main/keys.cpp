// The keys and the heartbeat of the main window: the shortcuts of the
// standard layer, the tools held while a key is down, the panels' hover
// that stops while the pointer works in the main view, and the pointer's
// shape over that view.
#include <cctype>
#include <cstdint>

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/main/modevaapp.h"
#include "drawing/visitor/hitdrawhandler.h"
#include "model/line3d.h"
#include "model/primitives/line.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/vantrel.h"
#include "scene/camera/worldcamera.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "talmoui/element.h"

namespace {

// The pointer shapes over the main view.
constexpr long kShapeArrow = 0;
// The tests see these shapes as cursors 1000 higher: pan, 1, gives cursor 1001 and the
// edit-texture shape, 997, gives 1997. The arrow stays 0.
constexpr long kShapePan = 1;
constexpr long kShapeZoom = 2;
constexpr long kShapeZoomOut = 3;
constexpr long kShapeGlue = 6;
constexpr long kShapeEditedTexture = 996;
constexpr long kShapeEditTexture = 997;

// The letter of a key, upper case; 0 for none.
int Letter(const CPlatformData& data) {
    // The virtual key is tried first, then the character. A key of 0 with the character 's' gives
    // 'S'; the key '=' with the character '+' gives 0.
    if (data.wParam >= 'A' && data.wParam <= 'Z') {
        return int(data.wParam);
    }
    // The unsigned cast turns a negative value into a large one, so the test below 128 rejects it
    // before std::isalpha, which is undefined for values outside the range of unsigned char other
    // than EOF.
    const auto character = static_cast<unsigned long>(data.lParam);
    return character < 128 && std::isalpha(int(character)) != 0
               ? std::toupper(int(character))
               : 0;
}

// Whether the pointer lies in |view| (bounds included); |local| gets it in
// the view's coordinates.
bool PointerInView(CElement* view, C2iVector* local) {
    // |local| is not written in this case, so callers may use it just when the answer is true.
    if (view == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    *local = view->TalmoDesktopToLocal(C2iVector(x, y));
    // All four edges count: in a view from 100 to 400 across and 100 to 300 down, the point (400,
    // 300) is still inside.
    const CiRect area = view->LocalLocation();
    return local->x >= area.left && local->x <= area.right && local->y >= area.top &&
           local->y <= area.bottom;
}

// The command shortcuts (|letter| with the command modifier).
long CommandKey(CModevaApp& app, CModevaDoc* doc, int letter, CElement* layer,
                CElement*& handled) {
    // |handled| tells whether the key is used up, apart from the status. Some letters take the key
    // before their command runs, others just when it succeeds, so a new case must choose one of
    // the two.
    CShellCommands& commands = app.Commands();
    long status = kTalmoNoErr;
    switch (letter) {
        case 'A':
            if (doc != nullptr && commands.CanPlayAnimation(*doc)) {
                // Set before the three steps, so a failure in any of them is returned with the key
                // taken. Navigation mode comes first, then the panel, then playing; a failing step
                // stops those after it.
                handled = layer;
                TALMO_RETURN_IF_ERROR(doc->SetSceneMode(kNavigationMode, false, false));
                TALMO_RETURN_IF_ERROR(commands.ShowAnimationPanel());
                return commands.PlayAnimation();
            }
            return SetErr_(kTalmoNoErr);
        case 'D':
            if (doc != nullptr) {
                // The command's status is not passed on: with a document the key is taken and the
                // answer is no error. Shift is asked of the platform, not read from the key's
                // modifiers.
                commands.CloneSelection(*doc, CPlatform::ShiftDown());
                handled = layer;
            }
            return SetErr_(kTalmoNoErr);
        case 'I':
            if (doc != nullptr && doc->Scene().GetSelectedPrimitive() != nullptr) {
                handled = layer;
                // A selected line asks for the guide dialog (true), any other primitive for the
                // object dialog (false).
                return commands.RunInfoDialog(dynamic_cast<const TLinePrimitive*>(
                                                  doc->Scene().GetSelectedPrimitive()) !=
                                              nullptr);
            }
            return SetErr_(kTalmoNoErr);
        case 'M':
            // Other elements see the key too.
            return app.Prefs().SetUseSharedTextures(!CModevaPrefs::UseSharedTextures(),
                                                    true);
        case 'N':
            // New, open and save run without a document too.
            status = app.NewDocumentCommand();
            break;
        case 'O':
            // Null means that no file was named.
            status = app.OpenDocumentCommand(nullptr);
            break;
        case 'S':
            status = app.SaveDocumentCommand();
            break;
        case 'L':
        case 'R':
        case 'Y':
        case 'Z':
            // These four letters work on the document; without one the key is left for other
            // elements.
            if (doc == nullptr) {
                return SetErr_(kTalmoNoErr);
            }
            status = letter == 'L'   ? commands.AddPhotograph(*doc)
                     : letter == 'R' ? commands.AddKeyframe(*doc, -1)
                     : letter == 'Y' ? doc->Redo()
                                     : doc->Undo();
            // Undo and redo take the key whatever they answer. After a photograph or keyframe
            // command it is taken just on success: status 9 from 'L' comes back with |handled|
            // unset.
            if (letter == 'Y' || letter == 'Z') {
                handled = layer;
                return status;
            }
            break;
        default:
            return SetErr_(kTalmoNoErr);
    }
    // Reached by N, O, S, L and R: a failure is returned and the key goes on to other elements.
    if (status == 0) {
        handled = layer;
    }
    return SetErr_(status);
}

// The keys without the command modifier, with a document.
long PlainKey(CModevaApp& app, CModevaDoc& doc, const CPlatformData& data,
              CElement* layer, CElement*& handled) {
    CShellCommands& commands = app.Commands();
    const auto character = static_cast<unsigned long>(data.lParam);
    const long vkey = long(data.wParam);
    const int letter = Letter(data);
    // Tab is recognised by character or by virtual key. It flips between the modes: navigation
    // goes to edit, anything else to navigation.
    if (character == '\t' || vkey == kVkTab) {
        handled = layer;
        doc.SetSceneMode(doc.InNavigationMode() ? kEditMode : kNavigationMode, false,
                         false);
        return SetErr_(kTalmoNoErr);
    }
    long status = kTalmoNoErr;
    // The first match wins, and an arrow shares its branch with a letter: Left and 'A' both give
    // direction 0, Right and 'D' 1, Up and 'E' 2, Down and 'X' 3.
    if (vkey == kVkDelete) {
        status = commands.DeleteSelection(doc);
    } else if (vkey == kVkLeft || letter == 'A') {
        status = commands.PanStep(0);
    } else if (vkey == kVkRight || letter == 'D') {
        status = commands.PanStep(1);
    } else if (vkey == kVkUp || letter == 'E') {
        status = commands.PanStep(2);
    } else if (vkey == kVkDown || letter == 'X') {
        status = commands.PanStep(3);
    } else if (character == '+' || letter == 'C') {
        status = commands.ZoomAtCenter(true);
    } else if (character == '-' || letter == 'Z') {
        status = commands.ZoomAtCenter(false);
    } else if (character == '5' || letter == 'S' || vkey == kVkReturn) {
        status = commands.ViewFromCurrentPhotograph(doc);
    } else {
        // An unknown key is not an error; it stays unhandled for others.
        return SetErr_(kTalmoNoErr);
    }
    // From here the key is taken even if its command failed, unlike the photograph and keyframe
    // shortcuts in CommandKey().
    handled = layer;
    return SetErr_(status);
}

}  // namespace

// The order of the tests matters: solo mode comes first and needs no document, then the command
// shortcuts, which check for a document letter by letter, and last the plain keys, which all need
// one. Since 'Z' is undo with the command modifier and zoom out without it, the modifier must be
// tested before PlainKey() is reached.
long StandardLayerKeyProc(CElement* element, CElement*& handled, CPlatformData& data) {
    CModevaApp* app = CModevaApp::Get();
    if (app == nullptr || data.message != long(eTalmoEvent::kKeyDown)) {
        return SetErr_(kTalmoNoErr);
    }
    CModevaDoc* doc = app->CurrentDoc();
    // The option bit is enough: further modifiers held at the same time do not prevent the toggle.
    if ((data.modifiers & kModOption) != 0 &&
        (data.lParam == ' ' || data.wParam == kVkSpace)) {
        TALMO_RETURN_IF_ERROR(app->Prefs().SetSoloMode(!app->Prefs().SoloMode(), true));
        // Reached after the preference was changed without error; otherwise the key stays
        // unhandled.
        handled = element;
        return SetErr_(kTalmoNoErr);
    }
    if ((data.modifiers & kModCommand) != 0) {
        return CommandKey(*app, doc, Letter(data), element, handled);
    }
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    return PlainKey(*app, *doc, data, element, handled);
}

// Lends the document another tool while a key is down and gives the former one back on release.
// SavedTool() holds the former tool during that time and is -1 otherwise. Everything is polled, so
// a key pressed and released between two beats has no effect here.
long StandardLayerHeartbeatProc(CElement* element, const C2iVector& point) {
    (void)element;
    CModevaApp* app = CModevaApp::Get();
    CModevaDoc* doc = app != nullptr ? app->CurrentDoc() : nullptr;
    if (doc == nullptr) {
        return 0;
    }
    // Read before the tool is exchanged, because this is the value that is saved and later
    // restored.
    const std::int32_t mode = doc->GetInteractionMode();
    const bool navigation = doc->InNavigationMode();
    C2iVector local;
    const bool inside = PointerInView(app->Commands().MainViewElement(), &local);
    // Runs on every beat with a document, so the panels follow the pointer in and out of the view.
    app->SetPanelsHeartbeatWanted(!inside, point);
    // A new hold starts just when none is running; otherwise the second beat would save the
    // borrowed tool as the one to return to.
    if (app->SavedTool() < 0 && inside) {
        std::int32_t held = -1;
        // Glue and add point belong to edit mode, and command is preferred to shift.
        if (!navigation) {
            if (CPlatform::CommandDown()) {
                held = kToolGlue;
            } else if (CPlatform::ShiftDown()) {
                held = kToolAddPoint;
            }
        }
        // Tested last and in both modes, so space replaces a choice made above: shift and space
        // together pan.
        if (CPlatform::IsKeyDown(kVkSpace)) {
            held = kToolPan;
        }
        if (held >= 0) {
            app->SetSavedTool(mode);
            doc->SetInteractionMode(held, false, 1);
        }
    }
    // Not an else: a tool borrowed just above is checked in the same beat. The pointer's place no
    // longer matters, so a release outside the view restores the tool too.
    if (app->SavedTool() >= 0) {
        bool stays = false;
        switch (doc->GetInteractionMode()) {
            case kToolGlue:
                // The mouse button keeps glue alive, so a drag under way is not cut off when the
                // command key is let go first.
                stays = CPlatform::CommandDown() || CPlatform::ButtonDown();
                break;
            case kToolPan:
                stays = CPlatform::IsKeyDown(kVkSpace);
                break;
            case kToolAddPoint:
                stays = CPlatform::ShiftDown();
                break;
            default:
                // Another tool was chosen meanwhile: the held one is
                // forgotten.
                app->SetSavedTool(-1);
                // Brings the pointer's shape up to date at once for the new tool, leaving the
                // queue alone.
                app->Heartbeat(true, true, false);
                return 0;
        }
        if (!stays) {
            // The tool goes back before SavedTool() is cleared, since it is the only record of it.
            // If space is released with shift still down, the next beat over the view in edit mode
            // borrows add point afresh.
            doc->SetInteractionMode(std::int32_t(app->SavedTool()), false, 1);
            app->SetSavedTool(-1);
            app->Heartbeat(true, true, false);
        }
    }
    return 0;
}

// |pointer| and |queue| take effect in the front process alone, as does the pulse. Dispatching is
// outside that test and also runs in the background.
void CModevaApp::Heartbeat(bool dispatch, bool pointer, bool queue) {
    if (CPlatform::IsFrontProcess()) {
        Pulse();
        if (pointer) {
            PointerHeart(1);
        }
        if (queue) {
            ProcessASQ();
        }
    }
    if (dispatch) {
        CPlatform::Dispatch();
    }
}

void CModevaApp::SetPanelsHeartbeatWanted(bool on, const C2iVector& point) {
    // |point| is used just here, when hovering is switched off.
    if (!on) {
        CTalmoVantrel::ForceDeglow(point);
    }
    for (CElement* panel : Commands().HoverPanels()) {
        // Null entries in the list are allowed.
        if (panel != nullptr) {
            panel->SetWanted(CElement::kWantsHeartbeat, on ? 1 : 0);
        }
    }
}

namespace {

// Over the edit-texture tool with the option modifier: whether the face
// under |local| (the main view's coordinates) has an edited texture.
long TextureShape(CModevaDoc& doc, const C2iVector& local) {
    // Sends a ray from the camera's eye through the image point and draws the whole scene into a
    // handler that collects what the ray meets. The nearest primitive's name and face number are
    // then looked up among the texture edits. As this draws the scene on each call, PointerHeart()
    // asks for it just while option is held.
    TWorldScene& scene = doc.Scene();
    const TWorldCamera& camera = scene.GetWorldCamera();
    const TVector3D through =
        camera.ImagePointToWorld(TVector2D(double(local.x), double(local.y)));
    THitDrawHandler hits(TLine3D(camera.GetEye(), through), nullptr);
    scene.Draw(hits);
    // Starts null, the value that stands for no hit; |face| has a meaning just beside a primitive.
    TPrimitive* primitive = nullptr;
    std::uint32_t face = 0;
    hits.NearestHitWithFace(primitive, face);
    return primitive != nullptr &&
                   scene.GetTextureEdits().Contains(primitive->GetName(), face)
               ? kShapeEditedTexture
               : kShapeEditTexture;
}

}  // namespace

void CModevaApp::PointerHeart(unsigned char force) {
    // Set while the cursor is one the main view chose: leaving the view
    // gives the arrow back.
    static bool viewShape = false;
    // Setting the cursor brings the pointer up to date through here again:
    // that time only the framework's heart runs.
    static bool choosing = false;
    // Without this the cursor change would choose a shape again from inside the choice.
    if (choosing) {
        CTalmoApp::PointerHeart(force);
        return;
    }
    // Clears the flag on each way out, the early return included. A flag left set would switch the
    // view's shapes off for good.
    struct sChoosing {
        sChoosing() { choosing = true; }
        ~sChoosing() { choosing = false; }
    } guard;
    // The cursor the view chose last: one that another part set since (the
    // colour chooser's pipette) is not the view's to change.
    static long viewCursor = kCursorArrow;
    // True when the view had chosen a cursor and a different one is found now.
    const bool others = viewShape && Cursor() != viewCursor;
    // While a modal phase, the system's pointer or another part's cursor is in force, the view
    // sets no shape.
    const bool held = Modality() > 0 || PointerSystem() || others;
    C2iVector local;
    // Without commands the view is null, which counts as outside.
    if (!PointerInView(commands_ != nullptr ? commands_->MainViewElement() : nullptr,
                       &local)) {
        if (viewShape && !held) {
            SetPointerShape(kShapeArrow);
            viewCursor = kCursorArrow;
        }
        // A modal phase or system pointer keeps |viewShape| set, so the arrow is still given back
        // on a later call once that ends. A cursor set by another part is left in place and the
        // view gives up its claim.
        if (!held || others) {
            viewShape = false;
        }
        CTalmoApp::PointerHeart(force);
        return;
    }
    // What the view sets below becomes the view's cursor.
    struct sRemember {
        bool set;
        // Runs when the function returns, after the framework's heart at the end, so the cursor
        // remembered is the one that call left. Remembering it earlier could make the next call
        // mistake a change by the framework for another part's choice.
        ~sRemember() {
            if (set && viewShape && CAppl::appl_ != nullptr) {
                viewCursor = CAppl::appl_->Cursor();
            }
        }
    } remember{!held && document_ != nullptr};
    if (!held && document_ != nullptr) {
        // Set for every tool, also for add point, which chooses no shape of its own.
        viewShape = true;
        switch (document_->GetInteractionMode()) {
            case kToolZoom:
                SetPointerShape(CPlatform::OptionDown() ? kShapeZoomOut : kShapeZoom);
                break;
            case kToolPan:
                SetPointerShape(kShapePan);
                break;
            case kToolGlue:
                SetPointerShape(kShapeGlue);
                break;
            case kToolEditTexture:
                // Without option the faces are not examined.
                SetPointerShape(CPlatform::OptionDown() ? TextureShape(*document_, local)
                                                        : kShapeEditTexture);
                break;
            // Keeps whatever cursor was there: coming from glue, the glue shape stays.
            case kToolAddPoint:
                break;
            // Covers the tools without a shape, such as select.
            default:
                SetPointerShape(kShapeArrow);
                break;
        }
    }
    // The busy pointer still wins over the shape.
    CTalmoApp::PointerHeart(force);
}
