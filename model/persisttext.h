// The scene text tokenizer: the free functions through which the scene
// document and the undo snapshots are read and written.
//
// The text is a sequence of tokens separated by blanks (space, tab, line
// feed, carriage return). A token is a keyword of the fixed table below, a
// name (between double quotes when it holds a space or a tab) or a number in
// a fixed range. A "#" where a token could begin starts a comment that runs
// to the end of its line. Numbers are written and read in the "C" locale
// whatever the process locale is. Every failure is thrown as a
// MPersistent::EError code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/persistent.h"
#include "model/refstring.h"
#include "model/stream.h"

// Indices into the keyword table; kPersistNoKeyword (the empty text) never
// matches a token that was read.
enum ePersistKeyword : int {
    kPersistNoKeyword = 0,
    kPersistState,        // "state"
    kPersistPrimitive,    // "primitive"
    kPersistImage,        // "image"
    kPersistCamera,       // "camera"
    kPersistOpenBrace,    // "{"
    kPersistCloseBrace,   // "}"
    kPersistVertices,     // "vertices"
    kPersistFaces,        // "faces"
    kPersistObject,       // "object"
    kPersistCenter,       // "center"
    kPersistConstraints,  // "constraints"
    kPersistFunctions,    // "functions"
    kPersistControls,     // "controls"
    kPersistSelection,    // "selection"
    kPersistCalibration,  // "calibration"
    kPersistVersion,      // "version"
    kPersistAnimation,    // "animation"
    kPersistTextures,     // "textures"
    kPersistKeywordCount
};

// The buffer size every reader uses: 255 characters and the terminator.
inline constexpr std::size_t kPersistTokenSize = 256;

// Range limits of the numbers in the text (both ends allowed).
inline constexpr double kPersistRealLimit = 1000000.0;
inline constexpr long kPersistSignedLimit = 10000;
inline constexpr unsigned long kPersistUnsignedLimit = 10000;

// Skips blanks and comments and stops before the next token's first
// character.
void PersistSkipBlanks(TStream& stream);
// Reads one token into |buffer| of |size| bytes and terminates it; empty at
// the end of the stream. A double quote switches into quoted mode, where
// blanks are stored and the next double quote ends the token. Throws
// kErrTokenTooLong when the token does not fit, and kErrStructure for a NUL
// byte or a line feed or carriage return inside quotes, which no writer
// puts in a token.
void PersistReadToken(TStream& stream, char* buffer, std::size_t size);
// Reads a token and answers its keyword index, or kPersistNoKeyword.
int PersistReadKeyword(TStream& stream);
// The keyword index of |text|; kPersistNoKeyword when absent or empty.
int PersistLookupKeyword(const char* text);
// True when |text| equals keyword number |index|.
bool PersistCompareKeyword(const char* text, int index);
// The text of keyword number |index|.
const char* PersistKeywordText(int index);
// Throws kErrStructure when |condition| is false.
void PersistCheck(bool condition);

// Read a token as a number. Reals go through single precision (about seven
// significant digits) and must lie within +-kPersistRealLimit (codes 2, 9);
// signed integers within +-kPersistSignedLimit (3, 10); unsigned integers
// at most kPersistUnsignedLimit (4, 11; a negative text fails with 11).
// Leading blanks are skipped and characters after a valid number ignored.
void PersistReadFloat(TStream& stream, float& out);
void PersistReadDouble(TStream& stream, double& out);
void PersistReadLong(TStream& stream, std::int32_t& out);
void PersistReadUnsigned(TStream& stream, std::uint32_t& out);
// Converts |text| as PersistReadDouble does.
void PersistParseDouble(const char* text, double& out);

// Writes |text| as one token (between double quotes when it holds a space or
// a tab), then one space when |trailingSpace|. An empty text writes nothing
// but the space. A text the format cannot hold (one with a double quote, a
// line feed or a carriage return) throws kErrStructure and writes nothing.
void PersistWriteToken(TStream& stream, const char* text, bool trailingSpace = true);
void PersistWriteToken(TStream& stream, const TRefString& text,
                       bool trailingSpace = true);
// Writes keyword number |index| and one space.
void PersistWriteKeyword(TStream& stream, int index);
// Write a number and one space: reals with five decimals and no exponent
// (code 9 outside the range), signed integers (10), unsigned integers (11).
void PersistWriteDouble(TStream& stream, double value);
void PersistWriteLong(TStream& stream, long value);
void PersistWriteUnsigned(TStream& stream, unsigned long value);
