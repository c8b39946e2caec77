// The ZDV export writer: the scene's faces and textures into the mesh
// bridge, the file at the end of the scene, then the companion page.
#include "zeb_core/zdv/zdvwriter.h"

#include <cstdio>
#include <exception>
#include <string>

#include "drawing/pixels.h"
#include "model/hostservices.h"
#include "model/polygon3d.h"
#include "model/uistring.h"
#include "zeb_core/errorx.h"
#include "zeb_core/zdv/zdvbridge.h"

namespace {

// Entries of the "$engine strings" list: the page's head, the size line
// (one "%s": kilobytes) and the link with its end (two "%s": the file).
constexpr long kZdvPageHead = 85;
constexpr long kZdvPageSize = 86;
constexpr long kZdvPageLink = 87;

// Each default stands in when its engine string is empty. The head opens the body and only the
// link text closes it, so the link has to come last on the page.
constexpr const char* kZdvDefaultHead =
    "<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Modeva "
    "model</title>\n</head>\n<body>\n";
constexpr const char* kZdvDefaultSize = "<p>Size of the model: %s KB</p>\n";
constexpr const char* kZdvDefaultLink =
    "<p><a href=\"%s\">%s</a></p>\n</body>\n</html>\n";

// The returned string is a copy, made while |text| still exists, so callers may keep it.
std::string ZdvPageText(long entry, const char* fallback) {
    const TUIString text = GetEngineString(entry);
    return text.IsEmpty() || text.GetText() == nullptr ? fallback : text.GetText();
}

// |text| with each "%s" replaced by |value|, taken as plain text: nothing
// else in |text| or |value| is read as a conversion.
std::string ZdvFillIn(const std::string& text, const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without an "s" behind it is copied as it stands, also at the very end. "%%s" gives
        // "%" followed by the value: the first "%" sees another "%", the second sees the "s".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out += value;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TZdvFileWriter::TZdvFileWriter() : bridge_(std::make_unique<TZdvMeshBridge>()) {}

TZdvFileWriter::~TZdvFileWriter() = default;

// WriteTexture, WriteFace and WriteTrailer ask Failed() on entry, so after a failure the rest of
// the scene passes through without work.
void TZdvFileWriter::Fail(const char* what) {
    zeb::LogLine(std::string("zdv export: ") + what);
    ReportFailure(Output().Path());
}

TTextureId TZdvFileWriter::WriteTexture(TPixels* pixels) {
    if (pixels == nullptr || Failed()) return 0;
    // The lock lives until the method returns, so the words stay readable while the bridge
    // compresses them.
    const TPixelsLock lock = TPixelsLock::LockForReading(pixels);
    const std::uint32_t* words = lock.Words();
    // An image without pixels is no error: the face just stays untextured. This check comes before
    // AddTexture, so a null entry further down can only mean a failed compression.
    if (words == nullptr || pixels->GetWidth() < 1 || pixels->GetHeight() < 1) return 0;
    TZdvTextureEntry* entry = nullptr;
    try {
        entry = bridge_->AddTexture(pixels->GetWidth(), pixels->GetHeight(), words);
    } catch (const zeb::ErrorX& e) {
        Fail(e.Message() ? e.Message() : "texture");
        return 0;
    } catch (const std::exception& e) {
        Fail(e.what());
        return 0;
    }
    if (entry == nullptr) {
        Fail("a texture could not be compressed");
        return 0;
    }
    const TTextureId handle = IssueTextureHandle(entry->number);
    // Handle h sits in slot h - 1. Handles that were skipped get null: with one slot filled,
    // handle 3 grows the list to three and leaves slot 1 empty.
    if (entries_.size() < handle) entries_.resize(handle, nullptr);
    entries_[handle - 1] = entry;
    return handle;
}

void TZdvFileWriter::WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                               TTextureId handle) {
    const std::uint32_t n = polygon.GetCount();
    if (n < 3 || Failed()) return;
    std::vector<double> positions(3 * std::size_t(n));
    // Starts at zero so that corners beyond the end of |texture|, or all corners without it, get
    // (0, 0).
    std::vector<double> coords(2 * std::size_t(n), 0.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const TVector3D& p = polygon[i];
        // The axes move round in a cycle, (1, 2, 3) to (2, 3, 1), which mirrors nothing and keeps
        // the corner order's sense. The normal below needs the same shift.
        positions[3 * i] = p.y;
        positions[3 * i + 1] = p.z;
        positions[3 * i + 2] = p.x;
        if (texture != nullptr && i < texture->GetCount()) {
            coords[2 * i] = (*texture)[i].x;
            coords[2 * i + 1] = (*texture)[i].y;
        }
    }
    const TVector3D& m = polygon.GetNormal();
    const double normal[3] = {m.y, m.z, m.x};
    // The size test keeps handle - 1 inside the list. A handle that fails either test gives null,
    // and the face goes in untextured.
    TZdvTextureEntry* entry = IsLiveHandle(handle) && handle <= entries_.size()
                                  ? entries_[handle - 1]
                                  : nullptr;
    try {
        bridge_->AddPolygon(std::int32_t(n), normal, positions.data(), coords.data(),
                            entry);
    } catch (const zeb::ErrorX& e) {
        Fail(e.Message() ? e.Message() : "face");
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TZdvFileWriter::WriteHeader(TWorldScene&) {
    // The old entries were handed out by the old bridge, so the list is emptied together with it.
    // The size goes back to 0 so that a page cannot show the previous export's.
    bridge_ = std::make_unique<TZdvMeshBridge>();
    entries_.clear();
    writtenSize_ = 0;
}

void TZdvFileWriter::WriteTrailer(TWorldScene&) {
    std::FILE* file = OutputFile();
    if (file == nullptr || Failed()) return;
    std::string error;
    bool written = false;
    try {
        written = bridge_->WriteFile(file, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written) {
        Fail(error.empty() ? "the mesh could not be written" : error.c_str());
        return;
    }
    // The position after the last write is the file's length. ftell gives -1 on an error, which
    // becomes 0, the value for an unknown size.
    const long size = std::ftell(file);
    writtenSize_ = size > 0 ? size : 0;
}

bool TZdvFileWriter::FinishOutput() {
    // The page is only begun once the export itself is in place. From here on the result is true:
    // a page that cannot be opened does not fail the export.
    if (!TFileWriterDrawHandler::FinishOutput()) return false;
    const std::string base = BaseName().CharPointer();
    TExportFile page;
    if (!OpenCompanion(page, base + ".html")) return true;
    page.Write(CompanionPage(writtenSize_, base + "." + Extension().CharPointer()));
    FinishCompanion(page);
    return true;
}

std::string TZdvFileWriter::HtmlEscaped(const std::string& text) {
    std::string out;
    // One pass over the input, so the "&" of an escape already written is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string TZdvFileWriter::CompanionPage(long size, const std::string& zdvName) {
    std::string page = ZdvPageText(kZdvPageHead, kZdvDefaultHead);
    // An unknown size drops the line altogether, while 1 to 1023 bytes show as 0 KB because the
    // division rounds down.
    if (size != 0)
        page += ZdvFillIn(ZdvPageText(kZdvPageSize, kZdvDefaultSize),
                          std::to_string(size / 1024));
    // The name is escaped before it is filled in, so the markup of the link text itself stays
    // intact.
    page += ZdvFillIn(ZdvPageText(kZdvPageLink, kZdvDefaultLink), HtmlEscaped(zdvName));
    return page;
}
