// The dialog module: modal questions, text input and a progress bar drawn
// with the element framework, lent to the program by name. The module
// exports fentry_ alone; the framework's plug-in manager calls it once with
// the module's code-fragment record, and fentry_ enters the procedures
// below into the record's symbol table. Callers look them up by name
// (CPlugInManager::Procedure) with the function types given here.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/plugins.h"

class CElement;
struct CPlatformData;
struct C2iVector;
class CIxText;
class CMemBlock;
class CResourceEnv;
class CTeCanvas;
struct sTalmoEvent;

// The procedures' types, as callers reach them by name.
using TabletsInitializeProc = long (*)(CElement* root);
using TabletsTerminateProc = long (*)();
using TabletsAskYesNoProc = long (*)(const char* text, unsigned char cancel);
using TabletsAskYesNoCancelProc = long (*)(const char* text, const char* first,
                                           const char* second, const char* third);
using TabletsAskYesNoCancelIxProc = long (*)(CIxText* texts);
using TabletsInputProc = long (*)(CMemBlock* text, const char* prompt);
using TabletsInputRenvProc = long (*)(CMemBlock* text, CResourceEnv* env,
                                      const char* editName, const char* prompt);

extern "C" __attribute__((visibility("default"))) long fentry_(sCodeFragment* record);

namespace tablets {

// Status codes the module answers besides those the framework passes on.
inline constexpr long kNoElement = 14;   // a look-up found no element
inline constexpr long kWrongState = 15;  // called while (not) initialized
inline constexpr long kCancelled = 24;   // the user cancelled a progress run
inline constexpr long kShowing = 17;     // the tablet asked for is showing already
// The questions' answers besides 0.
inline constexpr long kAnswerNo = 24;
inline constexpr long kAnswerCancel = 26;

// The module-wide state, on the framework's one thread.
struct sState {
    unsigned char initialized = 0;
    CElement* progress = nullptr;
    CElement* askTablet = nullptr;
    CElement* inputTablet = nullptr;
    CElement* askContainer = nullptr;
    CElement* inputContainer = nullptr;
};
sState& State();

long Initialize(CElement* root);
long Terminate();

// |path| under |element| into |out| (cleared first): the look-up's status,
// else kNoElement when it found nothing, else 0.
long FindChildElement(CElement* element, const char* path, CElement*& out);

// The containers the tablets show, found once per initialization.
long FindAskTabletContainer(CElement* tablet);
long FindInputTabletContainer(CElement* tablet);
long ForgetAskTabletContainer();
long ForgetInputTabletContainer();

// The progress hook under |element|'s address: 0 whatever the framework
// answers.
long SubscribeProgressHook(CElement* element);
long UnsubscribeProgressHook(CElement* element);
long ProgressHookProc(std::intptr_t identity, const CCFEntryParms* parms,
                      CCFEntryData* data);

// The longest prefix of |text| of at most |limit| bytes that ends on a
// character boundary of UTF-8.
std::size_t CutToCharacters(const char* text, std::size_t limit);

// The ask tablet's handlers: the button procedure of its five buttons,
// the key procedure of its container and the heartbeat of its buttons.
long AskButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                   CPlatformData& data);
long AskKeyProc(CElement* element, CElement*& handled, CPlatformData& data);
long AskPointerProc(CElement* button, const C2iVector& point);

// The input tablet's handlers: the button, key and heartbeat procedures
// of ok and cancel, and the key filter of the edit.
long InputOkButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                       CPlatformData& data);
long InputCancelButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                           CPlatformData& data);
long InputEnterKeyProc(CElement* button, CElement*& handled, CPlatformData& data);
long InputEscapeKeyProc(CElement* button, CElement*& handled, CPlatformData& data);
long InputPointerProc(CElement* button, const C2iVector& point);
long InputEditKeyFilter(CTeCanvas* canvas, sTalmoEvent* event);

// Edits the zero-ended text of |block| in the input tablet, with the edit
// record |editName| of |env| when both are given, else |fieldName| of the
// environment the tablet's text place was set up from; |prompt| (may be
// null) shows while it runs. 0 with the block holding the new text at its
// length plus one; kCancelled with the block as it was.
long InputTabletRun(CMemBlock* block, CResourceEnv* env, const char* editName,
                    const char* prompt, const char* fieldName);

// The questions and text inputs.
long AskYesNo(const char* text, unsigned char cancel);
long AskYesNoCancel(const char* text, const char* first, const char* second,
                    const char* third);
long AskYesNoCancelIx(CIxText* texts);
long Input(CMemBlock* text, const char* prompt);
long InputLine(CMemBlock* text, const char* prompt);
long InputPassword(CMemBlock* text, const char* prompt);
long InputRenv(CMemBlock* text, CResourceEnv* env, const char* editName,
               const char* prompt);

}  // namespace tablets
