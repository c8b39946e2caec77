// The folder of a document's texture edit files: its name is the document's
// name followed by " Edits", in the document's folder. When a save under
// another name changes the document's name, the folder goes with it.
#pragma once

#include <string>

// The edits folder's name for the document name |documentName| (the
// document's file name without ".3dv"; empty for a document never saved).
std::string TextureEditsFolderName(const std::string& documentName);

// Moves the edits folder at the path |from| to the path |to|: renamed whole
// when nothing is at |to|; into an existing folder |to| each file of |from|
// that |to| does not hold moves, the others stay where they are (no file of
// |to| is replaced), and |from| goes once empty. Nothing happens when
// |from| is no folder or both paths are one. True when |from| is gone or
// never was.
bool MoveTextureEditsFolder(const std::string& from, const std::string& to);
