// How the program's start-up builds the photograph browser, the tool bar
// and the progress bar, attaches them to the document and takes them down.
#pragma once

class CElement;
class CImageBrowser;
class CModevaProgress;
class CResourceEnv;
class CTalmoDocument;
class CTalmoView;
class CToolBar;
class CTxElement;

// Where the start-up keeps what it built (the application object's fields).
struct sPhotographPanels {
    CResourceEnv*& browserFile;
    CImageBrowser*& browser;
    CResourceEnv*& toolBarFile;
    CToolBar*& toolBar;
    CModevaProgress*& progress;
};

// Builds into |layer| the browser of "ImageBrowser.dat" (priority 0x5100,
// its creation finished with its file as user data 0) and the tool bar of
// "ToolBar.dat" (0x5300), each left out when its file cannot be opened;
// then, with |resources| (the application's), the progress bar
// "$modeva progress bar" in |progressParent| (0x7FFFFFFF), its procedure
// subscribed and its messages going to |statusText| (may be null). 0 or the
// first error; what was built stays for TakeDownPhotographPanels.
long BuildPhotographPanels(CElement& layer, CResourceEnv* resources,
                           CElement& progressParent, CTxElement* statusText,
                           const sPhotographPanels& panels);
// Adds the browser, |between| (the camera palette; may be null) and the
// tool bar, each when present, as views of |document|: 0 or the first
// refusal.
long AttachPhotographPanels(CTalmoDocument& document, const sPhotographPanels& panels,
                            CTalmoView* between = nullptr);
// Removes the browser and the tool bar from the views of |document| (may be
// null), destroys them in |layer| and the progress bar in its parent, then
// deletes the browser's and the tool bar's files.
void TakeDownPhotographPanels(CTalmoDocument* document, CElement* layer,
                              const sPhotographPanels& panels);
