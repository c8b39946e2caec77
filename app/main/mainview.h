// The main editing view in the program's interface, and the document the
// program is given on its command line.
//
// The floating window holds the view; without the window's element file
// the view sits in the middle of the standard layer. It follows the
// application's preferences and observes the current document, where the
// document finds it as its main view.
#pragma once

#include <string>

class CModevaApp;
class CModevaView;

// The size of the view: in the standard layer, and what the floating
// window's first size gives it.
inline constexpr long kMainViewWidth = 640;
inline constexpr long kMainViewHeight = 480;

// Remembers the document the program was started with (a path as the user
// gave it, made absolute here, before the start-up changes the working
// folder); empty or null: none.
void SetStartDocumentPath(const char* path);
const std::string& StartDocumentPath();

// Without the floating window's view, makes the view, centred in |app|'s
// standard layer, has it follow the preferences and observe the current
// document, and renders its first frame; then opens the start document,
// when there is one. 0, or the status of the first step that failed (the
// view is then not in the layer). A start document that cannot be opened
// leaves a new empty document, as opening a document from the menu does.
long PlaceMainView(CModevaApp& app);

// The floating window's view, else the one PlaceMainView made; null when
// there is none.
CModevaView* FindMainView(CModevaApp& app);

// Opens the document at |path| as the open command does and shows it in
// the view: 0, or the status of making or attaching the new document.
// When the file cannot be read (it said why), a new empty document takes
// its place.
long OpenDocumentAtStart(CModevaApp& app, const std::string& path);
