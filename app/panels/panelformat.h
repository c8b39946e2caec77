// Texts the panels build from resource formats: a format is used only when
// it holds exactly one conversion of the kind the caller fills (besides
// "%%"); any other format is shown as it stands. Results are cut to their
// field on a UTF-8 character boundary.
#pragma once

#include <cstddef>
#include <string>

// |text| cut to at most |bytes| bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string text, std::size_t bytes);
// |format| with its one "%s" replaced by |value|, or |format| as it stands
// when it holds anything else than that one conversion and "%%".
std::string FormatText(const char* format, const char* value);
// The same with one "%d" and |value|.
std::string FormatNumber(const char* format, long value);
