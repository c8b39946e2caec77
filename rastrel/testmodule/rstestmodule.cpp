// A plug-in module for the host's tests: one acquire, one export, one filter
// and one file-format module in one shared object. Its resources are built
// in, unless a file named like the module with ".res" appended lies beside
// it: then those bytes are its resources (the registry's tests make modules
// of any description that way from copies of this one).
//
// The format module reads and writes a small file: "RSTM", width and height
// (u32, little-endian), then the pixels, three bytes each, row by row.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rastrel/psplugin.h"
#include "rastrel/testmodule/testmodulecontrol_test.h"

namespace {

// The one record shared by the whole module: the entry points take their settings from it and
// write back what they saw. None of them resets the counters or the selector log, so these run on
// across calls until whoever holds the pointer clears them.
sRsTestModuleControl control;

// The count goes on past 256 while the array stops filling, so a reader of the log must limit its
// index to the array's size, not to selectorCount.
void Log(std::int16_t selector) {
    if (control.selectorCount < 256) control.selectors[control.selectorCount] = selector;
    ++control.selectorCount;
}

// --- resources ------------------------------------------------------------------

void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// High byte first, the reverse of Put32, so that the code 0x5253544D lies in memory as the letters
// R, S, T, M.
void PutCode(std::vector<unsigned char>& out, std::uint32_t code) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(code >> (8 * i)));
}
// Pads the length of the whole buffer, not of the last item. This aligns each item because the
// callers add only multiples of four bytes between one call and the next.
void Pad(std::vector<unsigned char>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

struct Property {
    std::uint32_t key;
    std::vector<unsigned char> data;
};

Property Code(const char (&key)[5], std::uint32_t code) {
    Property p{RsCode(key), {}};
    PutCode(p.data, code);
    return p;
}
// A length byte followed by the characters, with no terminator: "Test" becomes 4, T, e, s, t. The
// single length byte limits the text to 255 characters.
Property Text(const char (&key)[5], const char* text) {
    Property p{RsCode(key), {}};
    p.data.push_back(static_cast<unsigned char>(std::strlen(text)));
    p.data.insert(p.data.end(), text, text + std::strlen(text));
    return p;
}
// The + 1 copies the terminating zero too, which is what ends this kind of string; there is no
// length byte.
Property CString(const char (&key)[5], const char* text) {
    Property p{RsCode(key), {}};
    p.data.insert(p.data.end(), text, text + std::strlen(text) + 1);
    return p;
}

// A list is a zero word and the property count, then for each property a 16-byte head and its
// data. A Code property therefore takes 20 bytes. The result is a multiple of four bytes long,
// whatever the properties hold.
std::vector<unsigned char> PiPL(const std::vector<Property>& props) {
    std::vector<unsigned char> out;
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(props.size()));
    for (const Property& p : props) {
        PutCode(out, RsCode("8BIM"));
        // The key goes through Put32, so its bytes lie in the opposite order to those of the code
        // just before it.
        Put32(out, p.key);
        Put32(out, 0);
        // The length is that of the data before padding: Text("name", "Invert") records 7 and then
        // occupies 8 bytes.
        Put32(out, static_cast<std::uint32_t>(p.data.size()));
        out.insert(out.end(), p.data.begin(), p.data.end());
        Pad(out);
    }
    return out;
}

// Describes the four modules as a count, then for each an eight-byte type, the list's size and the
// list. The CString values spell the names of the exported functions below, so renaming one of
// those functions means changing its string here as well.
std::vector<unsigned char> BuiltInResources() {
    const std::vector<std::vector<unsigned char>> lists = {
        PiPL({Code("kind", RsCode("8BAM")), Text("name", "Test Acquire"),
              CString("wx86", "RsTestAcquire"), Code("mode", 0xF0000000u)}),
        PiPL({Code("kind", RsCode("8BEM")), Text("name", "Test Export"),
              CString("wx86", "RsTestExport"), Code("mode", kRsSupportsRGB)}),
        PiPL({Code("kind", RsCode("8BFM")), Text("catg", "Test"), Text("name", "Invert"),
              CString("wx86", "RsTestFilter"), Code("mode", kRsSupportsRGB)}),
        PiPL({Code("kind", RsCode("8BIF")), Text("name", "Test Format"),
              CString("wx86", "RsTestFormat"), Code("mode", kRsSupportsRGB),
              Code("fmtf", 0x30),
              Property{RsCode("RdTy"), {'R', 'S', 'T', 'M', 0, 0, 0, 0}},
              Code("RdEx", RsCode("RSTM"))}),
    };
    std::vector<unsigned char> out;
    Put32(out, static_cast<std::uint32_t>(lists.size()));
    for (const auto& l : lists) {
        const char type[8] = {'P', 'i', 'P', 'L', 0, 0, 0, 0};
        out.insert(out.end(), type, type + 8);
        Put32(out, static_cast<std::uint32_t>(l.size()));
        out.insert(out.end(), l.begin(), l.end());
        Pad(out);
    }
    return out;
}

// Lives at file scope because RsModuleResources hands out a pointer into it. The next call refills
// the vector, so a pointer from an earlier call must not be used after that.
std::vector<unsigned char> resources;

// --- acquire -----------------------------------------------------------------------

int acquired = 0;  // images of this acquisition so far
// Also the index of the next row to deliver; Start sets it back to 0 for every image.
int rowsSent = 0;  // rows of the current image delivered
// Memory of the host's, allocated at the first block of an image, reused for the following blocks
// and given back at Finish.
RsHandle buffer = nullptr;

// Delivers at most two rows per call and moves rowsSent on, so an image of height 5 goes out as 2,
// 2 and 1 rows. The caller must check that rows remain.
void FillAcquireBlock(RsAcquireRecord* r) {
    RsImageBlock& im = r->image;
    const int rows = std::min(2, control.height - rowsSent);
    const int w = control.width;
    const int planes = im.imageMode == kRsModeRGB ? im.planes : 1;
    const int depth = im.depth;
    // RGB samples take a byte each; the other modes pack their samples and round the row up to
    // whole bytes. With width 6, RGB with three planes needs 18 bytes, depth 4 needs 3 and depth 1
    // needs 1.
    const int rowBytes = im.imageMode == kRsModeRGB ? w * planes : (w * depth + 7) / 8;
    // Sized for two full rows even if the image has only one, because the clearing below covers
    // two rows in every case.
    if (buffer == nullptr) r->host.bufferProcs->allocate(rowBytes * 2 + 16, &buffer);
    auto* p = static_cast<std::uint8_t*>(r->host.bufferProcs->lock(buffer, 0));
    // The packed modes OR their samples into the row, so bits left from the previous block would
    // mix with the new ones if this were not cleared.
    std::memset(p, 0, std::size_t(rowBytes) * 2);
    for (int y = 0; y < rows; ++y) {
        const int iy = rowsSent + y;
        std::uint8_t* row = p + y * rowBytes;
        for (int x = 0; x < w; ++x) {
            if (im.imageMode == kRsModeRGB) {
                for (int c = 0; c < planes; ++c) {
                    row[x * planes + c] = RsTestModulePixel(acquired, x, iy, c);
                }
                continue;
            }
            int value = 0;
            if (im.imageMode == kRsModeIndexed)
                value = RsTestModuleIndex(acquired, x, iy);
            // Keeps the top bits of the 8-bit grey: at depth 4 a value of 200 becomes 12.
            if (im.imageMode == kRsModeGrey)
                value = RsTestModuleGrey(x, iy) >> (8 - depth);
            if (im.imageMode == kRsModeBitmap) value = RsTestModuleBit(x, iy) ? 1 : 0;
            const int bit = x * depth;
            // The leftmost pixel takes the highest bits. At depth 4, pixel 0 is shifted by 4 and
            // pixel 1 by 0 within the same byte. This holds for depths that divide 8, where no
            // sample crosses a byte boundary.
            row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - depth - bit % 8));
        }
    }
    im.data = p;
    // The rectangle is in image coordinates with bottom and right exclusive, while data points at
    // the block's own first row. It must be built before rowsSent moves on.
    im.theRect = RsRect{rowsSent, 0, rowsSent + rows, w};
    im.loPlane = 0;
    // The last plane is inclusive: three planes give 0 to 2.
    im.hiPlane = static_cast<std::int16_t>(planes - 1);
    im.colBytes = static_cast<std::int16_t>(im.imageMode == kRsModeRGB ? planes : 1);
    im.rowBytes = rowBytes;
    im.planeBytes = 1;
    rowsSent += rows;
}

void AskHost(RsHostServices& host) {
    if (control.hostRequest == 0 || host.hostProc == nullptr) return;
    RsHostRequest request{};
    request.code = kRsHostRequest;
    request.selector = control.hostRequest - 1;
    // A non-null mark put in beforehand, so that a test can tell a host that answered null from
    // one that left the field alone.
    request.answer = reinterpret_cast<void*>(1);
    std::snprintf(request.format, sizeof request.format, "JPEG");
    request.params[0] = 24;
    request.params[1] = 3;
    request.params[2] = 72;
    request.params[3] = 72;
    std::snprintf(request.name, sizeof request.name, "%s", control.requestName);
    host.hostProc(&request);
    // The request lives on this function's stack, so its answers are copied to the control record
    // before it goes.
    control.requestAnswer = request.answer;
    control.requestResult = request.result;
    std::snprintf(control.requestPath, sizeof control.requestPath, "%s", request.path);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) sRsTestModuleControl* RsTestModuleControl() {
    return &control;
}

// Asks the loader for the path of the object that contains this very function, so each copy of the
// module looks for its own ".res" file. A file that opens replaces the built-in resources
// completely, even when it is empty; without a path or a file the built-in ones are used.
__attribute__((visibility("default"))) const unsigned char* RsModuleResources(
    std::size_t* size) {
    Dl_info info{};
    std::string own;
    if (dladdr(reinterpret_cast<void*>(&RsModuleResources), &info) != 0 &&
        info.dli_fname != nullptr) {
        own = info.dli_fname;
    }
    resources.clear();
    if (FILE* f = own.empty() ? nullptr : std::fopen((own + ".res").c_str(), "rb")) {
        unsigned char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            resources.insert(resources.end(), chunk, chunk + n);
        }
        std::fclose(f);
    } else {
        resources = BuiltInResources();
    }
    *size = resources.size();
    return resources.data();
}

__attribute__((visibility("default"))) void RsTestAcquire(std::int16_t selector,
                                                          void* record, std::intptr_t*,
                                                          std::int16_t* result) {
    auto* r = static_cast<RsAcquireRecord*>(record);
    // Logged before the switch, so refused and unknown selectors appear in the log too.
    Log(selector);
    *result = 0;
    switch (selector) {
        case kRsSelectorAbout:
            ++control.aboutCalls;
            break;
        case kRsAcquirePrepare:
            // Restarts the image count, which both decides acquireAgain and shifts the test
            // pattern from image to image.
            acquired = 0;
            for (int i = 0; i < control.colourCount && i < 16; ++i) {
                control.colourResults[i] = r->host.colorServices(&control.colours[i]);
            }
            break;
        case kRsAcquireStart: {
            // A refused Start leaves at once: the host request is not made and the image block
            // stays as the host passed it.
            if (control.startResult != 0) {
                *result = control.startResult;
                return;
            }
            AskHost(r->host);
            RsImageBlock& im = r->image;
            im.imageMode = control.mode;
            im.width = control.width;
            im.height = control.height;
            im.depth = control.depth;
            im.planes = control.planes;
            // Fixed point with 16 fraction bits: 150 << 16 stands for 150.0.
            im.imageHRes = 150 << 16;
            im.imageVRes = 150 << 16;
            // Clears all 256 entries first, so that nothing the host left beyond the four colours
            // set below can pass for a colour. RsTestModuleIndex yields 0 to 3, so four entries
            // are enough.
            for (int i = 0; i < 256; ++i)
                im.redLUT[i] = im.greenLUT[i] = im.blueLUT[i] = 0;
            // Indexed colours: black, red, green, blue; a bitmap: white, black.
            const std::uint8_t lut[4][3] = {
                {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
            for (int i = 0; i < 4; ++i) {
                im.redLUT[i] = lut[i][0];
                im.greenLUT[i] = lut[i][1];
                im.blueLUT[i] = lut[i][2];
            }
            if (control.mode == kRsModeBitmap) {
                im.redLUT[0] = 255;
                im.redLUT[1] = 0;
            }
            if (control.renameFile != 0)
                std::snprintf(r->filename, sizeof r->filename, "scan");
            if (r->spaceProc != nullptr) control.space = r->spaceProc();
            rowsSent = 0;
            break;
        }
        case kRsAcquireContinue:
            // The end is told by null data on one further Continue: an image of height 5 takes
            // three calls with rows and a fourth without.
            if (rowsSent < control.height) {
                FillAcquireBlock(r);
            } else {
                r->image.data = nullptr;
            }
            break;
        case kRsAcquireFinish:
            if (buffer != nullptr) {
                r->host.bufferProcs->unlock(buffer);
                r->host.bufferProcs->free(buffer);
                // Forgetting the handle makes the next image allocate anew, with a size that fits
                // its own width and mode.
                buffer = nullptr;
            }
            // Counted before the comparison: with two images the first Finish compares 1 < 2 and
            // asks for another round, the second compares 2 < 2 and stops.
            ++acquired;
            r->acquireAgain = acquired < control.images ? 1 : 0;
            r->wantFinalize = 1;
            break;
        case kRsAcquireFinalize:
            ++control.finalizeCalls;
            break;
        default:
            *result = 1;
            break;
    }
}

// The module names the rows it wants in theRect and the host is to supply them at the next
// Continue. It asks for three at a time, so a height of 5 gives rows 0 to 3, then 3 to 5, bottoms
// exclusive, then an empty rectangle.
__attribute__((visibility("default"))) void RsTestExport(std::int16_t selector,
                                                         void* record, std::intptr_t*,
                                                         std::int16_t* result) {
    auto* r = static_cast<RsExportRecord*>(record);
    Log(selector);
    *result = 0;
    RsImageBlock& im = r->image;
    static int row = 0;
    switch (selector) {
        case kRsExportPrepare:
            break;
        case kRsExportStart:
            control.exportWidth = im.width;
            control.exportHeight = im.height;
            control.exportPlanes = im.planes;
            row = 0;
            im.theRect = RsRect{0, 0, std::min(3, im.height), im.width};
            im.loPlane = 0;
            im.hiPlane = static_cast<std::int16_t>(im.planes - 1);
            break;
        case kRsExportContinue: {
            const int planes = im.hiPlane - im.loPlane + 1;
            const auto* p = static_cast<const std::uint8_t*>(im.data);
            for (int y = im.theRect.top; y < im.theRect.bottom; ++y) {
                for (int x = im.theRect.left; x < im.theRect.right; ++x) {
                    for (int c = 0; c < planes; ++c) {
                        // The target index counts from the top of the image and packs the planes
                        // tightly, while the source below counts from the top of the rectangle and
                        // uses the host's strides. Bytes past the end of the record's array are
                        // dropped, so a large image is kept only in part.
                        const std::size_t at =
                            (std::size_t(y) * im.width + x) * planes + c;
                        if (at < sizeof control.exported) {
                            control.exported[at] = p[(y - im.theRect.top) * im.rowBytes +
                                                     x * im.colBytes + c];
                        }
                    }
                }
            }
            row = im.theRect.bottom;
            if (row >= im.height) {
                im.theRect = RsRect{0, 0, 0, 0};
            } else {
                im.theRect = RsRect{row, 0, std::min(row + 3, im.height), im.width};
            }
            break;
        }
        case kRsExportFinish:
            break;
        default:
            *result = 1;
            break;
    }
}

// Inverts the image two rows at a time, driven by rectangles as in the export. The parameters
// handle belongs to the record, so a count kept in it lasts from run to run if the host passes the
// same handle again.
__attribute__((visibility("default"))) void RsTestFilter(std::int16_t selector,
                                                         void* record,
                                                         std::intptr_t* data,
                                                         std::int16_t* result) {
    auto* r = static_cast<RsFilterRecord*>(record);
    Log(selector);
    *result = 0;
    static int row = 0;
    switch (selector) {
        case kRsFilterParameters:
            // An existing handle is left alone, since replacing it would lose the count of earlier
            // runs.
            if (r->parameters == nullptr) {
                r->parameters = r->host.handleProcs->newHandle(4);
            }
            break;
        case kRsFilterPrepare: {
            if (r->parameters != nullptr) {
                auto* runs = static_cast<std::int32_t*>(
                    r->host.handleProcs->lock(r->parameters, 0));
                ++*runs;
                control.parameterRuns = *runs;
                r->host.handleProcs->unlock(r->parameters);
            }
            r->bufferSpace = 0;
            break;
        }
        case kRsFilterStart:
            row = 0;
            control.filterRows = 0;
            r->inputRate = control.inputRate;
            r->inRect = r->outRect = RsRect{0, 0, std::min(2, r->height), r->width};
            r->inLoPlane = r->outLoPlane = 0;
            r->inHiPlane = r->outHiPlane = 2;
            break;
        case kRsFilterContinue: {
            const int rows = r->outRect.bottom - r->outRect.top;
            const int cols = r->outRect.right - r->outRect.left;
            const auto* in = static_cast<const std::uint8_t*>(r->inData);
            auto* out = static_cast<std::uint8_t*>(r->outData);
            // The size of the step comes from outRect, and each side uses its own row stride
            // because the two buffers may be padded differently. The factor 3 matches planes 0 to
            // 2 requested at Start; a sample of 40 becomes 215.
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < cols * 3; ++x) {
                    out[y * r->outRowBytes + x] =
                        static_cast<std::uint8_t>(255 - in[y * r->inRowBytes + x]);
                }
            }
            control.filterRows += rows;
            row = r->outRect.bottom;
            if (row >= r->height) {
                // Empty rectangles tell the host that no rows remain; the mask's is emptied with
                // the others.
                r->inRect = r->outRect = r->maskRect = RsRect{0, 0, 0, 0};
            } else {
                r->inRect = r->outRect =
                    RsRect{row, 0, std::min(row + 2, r->height), r->width};
            }
            break;
        }
        case kRsFilterFinish:
            break;
        default:
            *result = 1;
            break;
    }
    (void)data;
}

__attribute__((visibility("default"))) void RsTestFormat(std::int16_t selector,
                                                         void* record, std::intptr_t*,
                                                         std::int16_t* result) {
    auto* r = static_cast<RsFormatRecord*>(record);
    Log(selector);
    *result = 0;
    RsImageBlock& im = r->image;
    // Holds the whole image from the read's Start to its Finish, because im.data points into it in
    // between.
    static std::vector<std::uint8_t> pixels;
    static bool sent = false;
    switch (selector) {
        case kRsReadPrepare:
            break;
        case kRsReadStart: {
            unsigned char head[12];
            if (::read(r->dataFork, head, 12) != 12 ||
                std::memcmp(head, "RSTM", 4) != 0) {
                *result = 2;  // not our file
                return;
            }
            // Builds the number byte by byte, so the result does not depend on the machine's byte
            // order: 06 00 00 00 gives 6.
            const auto get = [&](int at) {
                return std::int32_t(head[at] | (head[at + 1] << 8) |
                                    (head[at + 2] << 16) | (head[at + 3] << 24));
            };
            im.imageMode = kRsModeRGB;
            im.width = get(4);
            im.height = get(8);
            im.depth = 8;
            im.planes = 3;
            pixels.assign(std::size_t(im.width) * im.height * 3, 0);
            // Fewer pixel bytes than the header promises end the read with -39; bytes after the
            // pixels are not looked at.
            if (::read(r->dataFork, pixels.data(), pixels.size()) !=
                static_cast<ssize_t>(pixels.size())) {
                *result = -39;
                return;
            }
            sent = false;
            break;
        }
        case kRsReadContinue:
            // The whole image goes out in the first Continue, so the second has only to report the
            // end with null data.
            if (sent) {
                im.data = nullptr;
                break;
            }
            sent = true;
            im.data = pixels.data();
            im.theRect = RsRect{0, 0, im.height, im.width};
            im.loPlane = 0;
            im.hiPlane = 2;
            im.colBytes = 3;
            im.rowBytes = im.width * 3;
            im.planeBytes = 1;
            break;
        case kRsReadFinish:
            pixels.clear();
            break;
        // Writes the header and asks for the whole image in one rectangle, so a single Continue
        // suffices. The size goes out low byte first, as the read side expects.
        case kRsWriteStart: {
            unsigned char head[12] = {'R', 'S', 'T', 'M'};
            for (int i = 0; i < 4; ++i) {
                head[4 + i] = static_cast<unsigned char>(im.width >> (8 * i));
                head[8 + i] = static_cast<unsigned char>(im.height >> (8 * i));
            }
            if (::write(r->dataFork, head, 12) != 12) *result = -36;
            im.theRect = RsRect{0, 0, im.height, im.width};
            im.loPlane = 0;
            im.hiPlane = 2;
            break;
        }
        case kRsWriteContinue: {
            const auto* p = static_cast<const std::uint8_t*>(im.data);
            for (int y = im.theRect.top; y < im.theRect.bottom; ++y) {
                const std::uint8_t* row = p + (y - im.theRect.top) * im.rowBytes;
                for (int x = 0; x < im.width; ++x) {
                    // Three bytes per pixel are written one pixel at a time, which leaves out
                    // further planes and row padding in the host's buffer. A failed write sets the
                    // result, but the loop goes on.
                    if (::write(r->dataFork, row + x * im.colBytes, 3) != 3)
                        *result = -36;
                }
            }
            im.theRect = RsRect{0, 0, 0, 0};
            // Applied after the pixels are written, so a test can have the phase fail with the
            // file's contents already in place. It replaces a -36 from the loop.
            if (control.writeResult != 0) *result = control.writeResult;
            break;
        }
        // Accepted with result 0 and no work, so that a host going through these phases does not
        // take them for the unknown selectors refused below.
        case kRsOptionsPrepare:
        case kRsOptionsStart:
        case kRsOptionsContinue:
        case kRsOptionsFinish:
        case kRsEstimatePrepare:
        case kRsEstimateStart:
        case kRsEstimateContinue:
        case kRsEstimateFinish:
        case kRsWritePrepare:
        case kRsWriteFinish:
            break;
        default:
            *result = 1;
            break;
    }
}

}  // extern "C"
