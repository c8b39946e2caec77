// The application without a window for the tests of its menus, document
// commands and keys: a scripted back end and canvas, the built resource
// file, the generic dialog's answers scripted, and commands that record
// what reached them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/talmovalues.h"
#include "testutil/testutil.h"

namespace headlessapp {

// Commands that write what reached them, by name and arguments, into a
// log; their questions answer from |can| (no by default).
class CRecordingCommands : public CShellCommands {
  public:
    // The log is borrowed and written on every recorded command, so it must outlive those calls.
    // CHeadlessApp passes its own member.
    explicit CRecordingCommands(std::vector<std::string>* log) : log_(log) {}

    long AddPhotograph(CModevaDoc&) override { return Log("AddPhotograph"); }
    long DeleteSelection(CModevaDoc&) override { return Log("DeleteSelection"); }
    bool CanDeleteSelection(CModevaDoc&) override { return Can("DeleteSelection"); }
    // std::to_string writes a bool as a digit, so a call without shift is logged as
    // "CloneSelection 0". Expected texts in tests have to use 0 and 1, not false and true.
    long CloneSelection(CModevaDoc&, bool shift) override {
        return Log("CloneSelection " + std::to_string(shift));
    }
    // The three values follow the name with single spaces: kind 2, stacked, extra 0 becomes
    // "CreatePrimitive 2 1 0".
    long CreatePrimitive(CModevaDoc&, long kind, bool stacked, long extra) override {
        return Log("CreatePrimitive " + std::to_string(kind) + " " +
                   std::to_string(stacked) + " " + std::to_string(extra));
    }
    // The key in |can| is "PhotographOpens", shorter than the method's name; under another key the
    // answer stays no.
    bool CurrentPhotographOpens(CModevaDoc&) override { return Can("PhotographOpens"); }
    long Parameter(CModevaDoc&, eParameterCommand command) override {
        return Log("Parameter " + std::to_string(int(command)));
    }
    // The command's number is part of the key, so a test allows one parameter command at a time,
    // under the same text that Parameter() logs.
    bool CanParameter(CModevaDoc&, eParameterCommand command) override {
        return Can("Parameter " + std::to_string(int(command)));
    }
    long Solve(CModevaDoc&) override { return Log("Solve"); }
    long ExtractTextures(CModevaDoc&, bool final) override {
        return Log("ExtractTextures " + std::to_string(final));
    }
    long ExportModel(CModevaDoc&, long format) override {
        return Log("ExportModel " + std::to_string(format));
    }
    long AddKeyframe(CModevaDoc&, long position) override {
        return Log("AddKeyframe " + std::to_string(position));
    }
    bool CanAddKeyframe(CModevaDoc&) override { return Can("AddKeyframe"); }
    bool CanPlayAnimation(CModevaDoc&) override { return Can("PlayAnimation"); }
    long ClearKeyframes(CModevaDoc&) override { return Log("ClearKeyframes"); }
    bool CanClearKeyframes(CModevaDoc&) override { return Can("ClearKeyframes"); }
    long ViewFromCurrentPhotograph(CModevaDoc&) override {
        return Log("ViewFromCurrentPhotograph");
    }
    // Null until a test sets it, which PointerInView() takes as the pointer being outside the
    // view.
    CElement* MainViewElement() override { return mainView; }
    long PanStep(int direction) override {
        return Log("PanStep " + std::to_string(direction));
    }
    long ZoomAtCenter(bool in) override {
        return Log("ZoomAtCenter " + std::to_string(in));
    }
    // Returns nothing, so |status| has no effect here; the call is still logged.
    void ReloadEditedTexturesNow() override { Log("ReloadEditedTexturesNow"); }
    CElement* FloatingWindowElement() override { return floatingWindow; }
    // With no function set, every location counts as free.
    bool IsWindoidPlacementFree(const CiRect& location) override {
        return placementFree ? placementFree(location) : true;
    }
    std::vector<CElement*> HoverPanels() override { return hoverPanels; }
    long SelectedKeyframe() override { return selectedKeyframe; }
    long RemoveSelectedKeyframe() override { return Log("RemoveSelectedKeyframe"); }
    long ShowAnimationPanel() override { return Log("ShowAnimationPanel"); }
    long PlayAnimation() override { return Log("PlayAnimation"); }
    long RunInfoDialog(bool guide) override {
        return Log("RunInfoDialog " + std::to_string(guide));
    }
    // The answer is written before the status is returned, so the caller gets it even when
    // |status| is a failure.
    long RunPreferencesDialog(std::uint32_t* answer) override {
        *answer = preferencesAnswer;
        return Log("RunPreferencesDialog");
    }
    long RenderImage(CModevaDoc&) override { return Log("RenderImage"); }
    long RenderAnimation(CModevaDoc&) override { return Log("RenderAnimation"); }

    // Questions that answer yes.
    std::map<std::string, bool> can;
    // What every command answers.
    long status = 0;
    // The elements here and in |hoverPanels| are borrowed. A test that points them at a local
    // element has to reset them before that element goes.
    CElement* mainView = nullptr;
    CElement* floatingWindow = nullptr;
    std::function<bool(const CiRect&)> placementFree;
    std::vector<CElement*> hoverPanels;
    long selectedKeyframe = -1;
    std::uint32_t preferencesAnswer = 0;

  private:
    // Every logged command shares the one |status|: setting it to 9 makes them all answer 9, after
    // the entry is written.
    long Log(const std::string& what) {
        log_->push_back(what);
        return status;
    }
    // Looks the key up without inserting it, so asking leaves |can| as the test filled it. An
    // entry set to false is a no, just like a missing one.
    bool Can(const std::string& what) const {
        const auto it = can.find(what);
        return it != can.end() && it->second;
    }
    // Not owned.
    std::vector<std::string>* log_;
};

// The application over a scripted back end, its resource file open, its
// commands recording into |log|. With |answers| scripted the generic
// dialog is not run: each question takes the next answer and is kept in
// |asked|.
class CHeadlessApp : public CModevaApp {
  public:
    // The back end is put in place before the canvas is made. |recorder| is taken before the move,
    // because the unique_ptr is empty afterwards; the application then owns the object.
    CHeadlessApp() : CModevaApp(Parms()) {
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
        MakeCanvas(1024, 768);
        auto commands = std::make_unique<CRecordingCommands>(&log);
        recorder = commands.get();
        SetCommands(std::move(commands));
    }
    // Static because its result is an argument of the base constructor, when no object exists yet
    // to call it on.
    static CPlatformParms Parms() {
        CPlatformParms parms;
        return MakePlatformParms(parms, nullptr);
    }
    // The cast is unchecked and relies on the back end set in the constructor. A test that sets
    // one of another class must not call this.
    CScriptedBackEnd& Script() {
        return *static_cast<CScriptedBackEnd*>(Loop()->BackEnd());
    }

    // With |scriptAnswers| off, the question goes to the real implementation and neither |asked|
    // nor |answers| changes.
    std::uint32_t Ask(const sQuestion& question) override {
        if (!scriptAnswers) {
            return CModevaApp::Ask(question);
        }
        // Kept before the answer is looked for, so a question without an answer can still be
        // examined.
        asked.push_back(question);
        // ADD_FAILURE marks the test as failed without stopping it, so a value must still be
        // returned and the code under test runs on with "CNCL".
        if (answers.empty()) {
            ADD_FAILURE() << "a question no answer was scripted for";
            return FourCC_("CNCL");
        }
        // Answers go out in the order they were queued, one for each question.
        const std::uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Shared by the recorder and by CDispatchApp, so the entries of both stand in the order the
    // calls were made.
    std::vector<std::string> log;
    // Borrowed from the application's commands; valid until those are replaced or destroyed.
    CRecordingCommands* recorder = nullptr;
    bool scriptAnswers = true;
    std::deque<std::uint32_t> answers;
    std::vector<sQuestion> asked;
};

// The application-level commands, recorded instead of run.
class CDispatchApp : public CHeadlessApp {
  public:
    // These overrides answer 0 whatever |recorder->status| holds, so a scripted failure does not
    // reach the application-level commands.
    long NewDocumentCommand() override { return Record("NewDocumentCommand"); }
    // Records just whether a file was given, not which one: the shortcut passes null and so logs
    // "OpenDocumentCommand none".
    long OpenDocumentCommand(const CFileSp* file) override {
        return Record(file == nullptr ? "OpenDocumentCommand none"
                                      : "OpenDocumentCommand");
    }
    long SaveDocumentCommand() override { return Record("SaveDocumentCommand"); }
    long SaveDocumentAsCommand() override { return Record("SaveDocumentAsCommand"); }
    long RevertDocumentCommand() override { return Record("RevertDocumentCommand"); }
    long PreferencesCommand() override { return Record("PreferencesCommand"); }
    long RenderImageCommand() override { return Record("RenderImageCommand"); }
    long RenderAnimationCommand() override { return Record("RenderAnimationCommand"); }
    // Recorded without stopping anything, so a test can go on after a quit command.
    void Stop() override { Record("Stop"); }

  private:
    long Record(const char* what) {
        log.push_back(what);
        return 0;
    }
};

// An observer that keeps the hints it hears.
class CHintRecorder : public CTalmoView {
  public:
    // The four values that come with the hint are dropped; a test can check the hints and their
    // order, not their details.
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        return 0;
    }
    std::vector<long> hints;
};

// The user's data in a folder of the test's own, the "C" language.
class HeadlessAppTest : public ::testing::Test {
  protected:
    // The environment is set before the application is made, so whatever it reads while starting
    // finds the test's folder and language. LC_ALL and LC_MESSAGES are removed because both take
    // precedence over LANG for messages.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        // Called from SetUp() and not from a constructor, so that the override of a derived
        // fixture is reached.
        app_ = MakeApp();
        ASSERT_EQ(app_->OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    }
    // Runs before the members of derived fixtures are destroyed, so elements lent to the
    // application are still alive while it is taken down.
    void TearDown() override { app_.reset(); }
    virtual std::unique_ptr<CHeadlessApp> MakeApp() {
        return std::make_unique<CHeadlessApp>();
    }

    // Text |index| of "$strings".
    std::string ShellText(long index) {
        // The buffer's size goes along with it, which limits the text to what 256 bytes can hold.
        char text[256];
        LoadIndexedString(app_->ResourceEnv(), "$strings", index, text, sizeof text);
        return text;
    }

    // Declared before |app_| and so destroyed after it: the folder outlasts the application that
    // uses it.
    testutil::ScratchDir data_;
    std::unique_ptr<CHeadlessApp> app_;
};

}  // namespace headlessapp
