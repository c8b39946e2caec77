// Opening and saving scene documents as files: what the shell's open, save
// and save-as commands call.
//
//   open:  file --TStdIOStream--> new TWorldScene::Read   (the scene is
//          handed out only when the whole document read)
//   save:  TWorldScene::Write --> "<path>.XXXXXX" beside the document
//          --rename--> <path>    (only a file written whole replaces it)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/worldscene.h"

// How opening or saving went.
struct sDocumentResult {
    // 0, or the MPersistent::EError code the text failed with.
    int code = 0;
    // The line the file had reached when the text failed (1 for the first).
    std::uint32_t line = 0;
    // The file could not be opened, written whole or put in place.
    bool fileFailed = false;

    bool Succeeded() const { return code == 0 && !fileFailed; }
};

// Reads the document at |path| into a new scene. Null, with |result| telling
// why, when the file cannot be opened or the document fails; nothing of a
// failed document is kept. The scene's document folder is the file's
// folder, so that photographs named relatively are found beside it whatever
// folder is current later.
std::unique_ptr<TWorldScene> OpenSceneDocument(const std::string& path,
                                               sDocumentResult& result);

// Writes |scene| to |path|. The text goes to a new file beside |path| first,
// which takes |path|'s place (keeping an existing file's permissions) only
// when the whole text was written; otherwise the file that was there stays
// untouched and the new one is removed. False, with |result| telling why,
// on failure. After a save the scene's document folder is the file's folder
// (photographs named relatively to the folder it had are renamed to their
// absolute paths first); a failed save leaves the folder as it was.
bool SaveSceneDocument(TWorldScene& scene, const std::string& path,
                       sDocumentResult& result);
