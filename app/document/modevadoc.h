// The program's document: the one document the application keeps. It owns
// the scene, remembers the document file, reads and writes the scene as a
// ".3dv" text, tracks whether the scene changed since it was opened or
// saved, runs undo and redo, keeps the scene mode and the tool chosen on
// the tool bar, and is the notification handler through which the modeling
// core reports events (turned into view hints) and messages.
//
// Statuses are the framework's: 0 success, 1 refused (with or without a
// message shown), any other the failing call's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/document/talmodocument.h"
#include "model/changestamp.h"
#include "model/notificationhandler.h"
#include "model/refstring.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/shellhost.h"

class TFileWriterDrawHandler;
class TImageStreamer;
class TWorldCamera;
class TWorldImage;
class TWorldScene;

// What the document asks of the main editing view, which is one of its
// observers: the view implements this beside CTalmoView.
class MMainView {
  public:
    virtual ~MMainView();
    // Lets go of the renderer objects the view keeps between frames.
    virtual void ReleaseRendering() = 0;
    // Drops the current interactor, the snap targets and the solver.
    virtual void ResetInteraction() = 0;
};

// The tools of the tool bar, kept by the document.
enum eInteractionMode : std::int32_t {
    kToolSelect = 0,
    kToolGlue = 1,
    kToolZoom = 2,
    kToolPan = 3,
    kToolAddPoint = 4,
    kToolEditTexture = 5,
};

// The scene's modes.
inline constexpr std::uint32_t kEditMode = 0;
inline constexpr std::uint32_t kNavigationMode = 1;

class CModevaDoc : public CTalmoDocument,
                   public TNotificationHandler,
                   public CShellDocument {
  public:
    // A document without a file, over a new scene in edit mode, holding no
    // photograph yet (PlaceholderOnly set). |name| is the name DocumentName
    // answers until Name is asked.
    explicit CModevaDoc(const char* name = nullptr);
    // Throws away the texture edits of a document that was never saved (the
    // files listed in the folder " Edits", then that folder when it is
    // empty), detaches from the scene and deletes it, under the busy pointer.
    ~CModevaDoc() override;

    // Without a file: null (the cached name is dropped). With one: the file
    // name of the document file, cached until the next call.
    const char* Name() const override;
    // Null drops the cached name; any other text is ignored (the name
    // follows the file).
    void SetName(const char* name) override;
    // True while the scene's last edit stamp is newer than the stamp taken
    // at the last open or save.
    unsigned char IsModified() const override;

    long Reserved1(std::int32_t value) override;
    long Reserved2(std::int32_t value) override;

    TWorldScene& Scene() { return *scene_; }
    // Whether the document was opened from or saved to a file.
    unsigned char HasFile() const { return documentFile_; }
    unsigned char HasPhotographFolder() const { return photographFolder_; }
    unsigned char PlaceholderOnly() const { return placeholderOnly_; }
    TChangeStamp SavedStamp() const { return savedStamp_; }
    // The first observer that is the main editing view; null when none is.
    MMainView* MainView() const;

    // Reads the document |given| (a relative path taken from the current
    // folder) into the scene (see modevadoc.cpp): 0 when
    // it was read, 1 when it was refused (a name without ".3dv", a missing
    // file, a read-only volume, a malformed text, each but the first with a
    // message). Photographs whose files are missing are removed with their
    // pins, with a message; a document left without a photograph gets the
    // placeholder.
    long Open(const CFileSp& given);
    // Writes the document to its file, or asks for one (SaveAs) when it has
    // none. The old file is replaced only once the new text is complete.
    long Save();
    // Asks for a file (in the document's folder, when it has one) and writes
    // the document there; the name always ends in ".3dv". |name| is unused.
    long SaveAs(const char* name);
    // With a file or a photograph folder, makes that folder the working
    // folder: 0, the status of taking the folder, or kTalmoFileNotFound
    // when it cannot be entered. Without either, 0 and nothing changes.
    long EnterDocumentFolder() override;
    // The folder of a document without a file is the folder of its first
    // photograph: |folder| (with its trailing '/') becomes the document's
    // folder and PhotographFolder is set. Nothing for a document with a
    // file.
    void UsePhotographFolder(const std::string& folder);
    // Adds an empty photograph and makes it current; null (nothing added)
    // when it cannot be had.
    TWorldImage* AddPlaceholderPhotograph();
    // The creator and type codes of document files; the type code is also
    // the filter of the document dialogs.
    static const char* CreatorCode() { return "*.3dv"; }
    static const char* TypeCode() { return "*.3dv"; }

    // Undo and redo one step, under the busy pointer; the views hear 300 or
    // 301 when a step was made, nothing otherwise.
    long Undo();
    long Redo();

    // ---- modes -------------------------------------------------------------

    bool InNavigationMode() const;
    // Edit mode always; navigation mode only with primitives and a pin in
    // the current photograph.
    bool CanSetSceneMode(std::uint32_t mode) const;
    // Switches the scene mode (|force| even when CanSetSceneMode says no);
    // going back to edit mode puts the world camera on the photograph's
    // when they differ noticeably. The tool follows the mode. The views
    // hear kHintSceneMode (a = |force|) when the mode changed or |notify|
    // is set; their status is answered.
    long SetSceneMode(std::uint32_t mode, bool notify, bool force);
    std::int32_t GetInteractionMode() const { return interactionMode_; }
    // Chooses the tool |mode|; the views hear kHintInteractionMode with
    // a = the low byte of |value|. With |switchMode| the add-point tool
    // goes to edit mode; the edit-texture tool goes to navigation mode when
    // it may.
    void SetInteractionMode(std::int32_t mode, bool switchMode, std::int32_t value);

    // ---- editing commands (editcommands.cpp) -------------------------------
    //
    // Each checks its precondition, runs one scene operation and tells the
    // views; the status of their update is answered. A scene operation that
    // refuses makes the command answer 1 without a hint.

    // Asks for a photograph through the image library's open dialog and adds
    // it as the current photograph: 0 (also when the user cancelled), or 1
    // after a message when it is already there, lies on a read-only volume
    // or outside the document's folder, cannot be read or is larger than
    // kMaxPhotographPixels. The first one replaces the placeholder and, for
    // a document without a file, gives the document its folder.
    long AddPhotograph();
    static constexpr std::int64_t kMaxPhotographPixels = 5000000;
    // With at least two photographs, deletes the current one (undoable).
    long DeleteCurrentPhotograph();
    // Makes |photograph| current and puts the world camera on its camera.
    long SetCurrentPhotograph(TWorldImage* photograph);
    // Copies eye, angles, focal length and centre of |camera| into the world
    // camera.
    long SetWorldCameraFrom(const TWorldCamera& camera);
    long ViewFromCurrentPhotograph();
    bool CurrentPhotographOpens();

    // Kind 1 to 20 of the creation table (scene/creation.h), plain or
    // stacked on the selection; |extra| is the curtain's point count, the
    // stair's step count ('c' a faceted cone, 'b' a faceted cylinder) or the
    // sweep's direction. Other kinds report "$$$ Unknown primitive" and
    // answer 0.
    long CreatePrimitive(int kind, bool stacked, bool align, bool concentric,
                         std::int32_t extra);
    bool HasSelection() const;
    bool CanDeleteSelection() const;
    long DeleteSelection();
    long CloneSelection(bool shareOrientation);
    bool CanUnfixY() const;
    bool CanUnfixP() const;
    bool CanUnfixO() const;
    bool CanRotate90() const;
    bool IsStacked() const;
    long UnfixY();
    long UnfixP();
    long UnfixO();
    long Rotate90();
    long Unstack();
    bool CanDeletePins() const;
    bool CanDeletePinsInPhotograph() const;
    long DeletePins();
    long DeletePinsInPhotograph();
    // 1 after a message when nothing is selected, else 0.
    long RequireSelection();

    // Extracts the faces' textures at final (|final|) or quick quality: 0,
    // 9 after the out-of-memory message, 1 after a message for any other
    // failure of the modeling core.
    long ExtractTextures(bool final);
    // The level bias of a preference's pixel-count divisor: 0 for 1, -1 for
    // 4, ... -5 for 1024; -20 for the all-ones value.
    static std::int32_t TextureLevelBias(std::uint32_t divisor);
    long Solve();

    bool HasKeyframes() const;
    bool CanPlayAnimation() const;
    bool CanAddKeyframe() const;
    bool CanClearKeyframes() const;
    // The world camera as a key frame at |position| (appended when it is not
    // below the count).
    long AddKeyframe(std::int32_t position);
    long RemoveKeyframe(std::int32_t index);
    long RemoveLastKeyframe();
    long ClearKeyframes();
    // Plays the key frames through the main view (nothing without one).
    long PlayAnimation();

    // ---- exports (exports.cpp) ---------------------------------------------

    // The export formats of ExportModel.
    enum eExportFormat : int {
        kExportVRML = 0,
        kExportDXF = 1,
        kExportCaligari = 2,
        kExportWavefront = 4,
        kExportZDV = 6,
        kExportProp = 7,
    };
    // Writes the model in |format| (eExportFormat): the status of
    // RunModelExport; 0 after a message for the formats not offered (3, 5);
    // 1 for an unknown index.
    long ExportModel(int format);
    // Asks for the output file and runs |writer| on the scene with texture
    // files through |streamer|, beside the model file; back in the
    // document's folder on every way out. 0, 1 when the writer failed (it
    // showed why), or the status of the dialog or the folders.
    long RunModelExport(TFileWriterDrawHandler& writer, const TImageStreamer& streamer,
                        TWorldScene& scene);

    // ---- rendered output (app/view/movieoutput.cpp) ---------------------------

    // Flies the world camera along the key frames and writes one frame a
    // step at |width| x |height|: kind 1 as a movie file, any other as
    // numbered still images. 0 done (also when the user stopped it), 1
    // refused (no main view, no frames, a cancelled choice, no maker for
    // the choice, or a failed write after a message), 9 after the
    // out-of-memory message, else the error of the choice, the folders or
    // a frame's rendering. An unfinished movie is never left behind.
    long WriteMovie(long kind, long width, long height);
    // Renders the world camera's view once at |width| x |height| into an
    // image file the user chooses: 0 (also when the choice was cancelled),
    // 1 after a message when the photograph behind the model cannot be
    // shown or the file cannot be written, 9 after the out-of-memory
    // message, else a folder error.
    long RenderImage(long width, long height);

    // What the document reads of the preferences (the application's, set at
    // start-up; none in tools and tests until one is set).
    class MPreferences {
      public:
        virtual ~MPreferences();
        virtual std::uint32_t QuickTextureReduction() const = 0;
        virtual std::uint32_t FinalTextureReduction() const = 0;
        virtual bool SharedTextures() const = 0;
        virtual long SetSoloMode(bool on, bool notify) = 0;
    };
    // Answers the one before; null: none.
    static MPreferences* SetPreferences(MPreferences* preferences);

    // ---- the modeling core's handler ----------------------------------------

    // 0, 1: the application's own observer refreshes; 2: the main view lets
    // its rendering go; 5, 6, 7: the views hear 4, 100, 5; any other: 0.
    void Notify(int code) override;
    // Shows |message| to the user and waits for the acknowledgement.
    void ShowMessage(const TUIString& message) override;
    // The name as Name last built it, without a final ".3dv" (a name of
    // just ".3dv" is kept whole).
    TRefString DocumentName() override;
    // The path of the document's texture edits folder: the document's
    // folder (the working folder for a document without one) and the
    // document name followed by " Edits".
    std::string TextureEditsPath();
    // The folder of the document file (with its trailing '/'); empty
    // without a file.
    TRefString DocumentFolder() override;

    // How the document asks whether a file lies on a read-only volume
    // (CFile::IsOnReadOnlyVolume unless replaced, as tests do). Answers the
    // one before.
    using ReadOnlyProbe = long (*)(const CFileSp& file, unsigned char& readOnly);
    static ReadOnlyProbe SetReadOnlyProbe(ReadOnlyProbe probe);
    static ReadOnlyProbe GetReadOnlyProbe();

  private:
    // The selection commands: 1 when |can| says no, else |command| and the
    // views hear kHintParametersChanged.
    long RunSelectionCommand(bool (*can)(const TWorldScene&),
                             void (*command)(TWorldScene&));
    // DeletePins and DeletePinsInPhotograph.
    long DeletePinsOfSelection(bool currentPhotoOnly);
    // Writes the scene to |path| through a temporary file beside it that
    // takes the path's place once it is complete: 0, or 1 after a message
    // (the file at |path| as it was).
    long WriteScene(const std::string& path);
    // The message of a reading or writing failure |code| at |line|.
    void ShowStreamError(int code, std::uint32_t line);
    // With no photograph remaining, adds the placeholder and sets
    // PlaceholderOnly.
    void MakePlaceholderOnly(std::uint32_t remaining);
    // Shows a text of "$strings".
    void ShowShellString(long index);
    // Undo and Redo: |undo| chooses which.
    long Step(bool undo);
    // Deletes the listed texture edit files of a document that was never
    // saved and their folder, when it is left empty.
    void DiscardTextureEdits();

    std::unique_ptr<TWorldScene> scene_;
    unsigned char documentFile_ = 0;
    unsigned char photographFolder_ = 0;
    unsigned char placeholderOnly_ = 1;
    TChangeStamp savedStamp_ = 0;
    std::int32_t interactionMode_ = kToolSelect;
    // The name Name built last; null when none.
    mutable std::unique_ptr<char[]> cachedName_;
};
