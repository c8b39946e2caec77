// Which names the scene document can carry. Names of primitives and
// photographs, and the folders and files imported geometry comes from, are
// written as tokens of the scene text: a double quote would end a quoted
// token early and a line feed, carriage return or tab would split or garble
// a record, so such names are refused where they enter the scene rather than
// failing later when the document is saved. The document reader refuses
// the same characters, and a NUL byte, in any token (PersistReadToken), so
// that whatever opens can be saved and opened again.
#pragma once

#include <cstddef>

#include "model/refstring.h"

// True when |name| holds none of the characters the document cannot carry
// (double quote, tab, line feed, carriage return). The empty name passes.
bool IsDocumentName(const TRefString& name);

// True when |name| can name a primitive: a document name without a '.',
// since the document's parameter wiring names "primitive.variable" and
// splits at the first '.'.
bool IsPrimitiveName(const TRefString& name);

// The longest file path (a photograph's name, an imported file's folder or
// file name) a document token reads back.
inline constexpr std::size_t kDocumentPathLength = 4096;
