// Text dumps of a triangulation's records through the library log. The
// log takes whole lines, so each Print operation emits its text as one.
#include "zeb_core/meshutil.h"

#include "zeb_core/errorx.h"

#include <string>

namespace zeb {

// Appends the hole mark, prefix, bracketed number and index in that order. The mark and the
// bracket both read the record, so a null vertex gets neither and prints as NULL. Index 7 with
// prefix and number set gives "V:[7]7 "; the trailing space is what separates the entries of a
// face's vertex list.
std::string VertText(const DuVert* vert, std::uint32_t flags) {
    std::string s;
    if ((flags & kPrintHoles) && vert && (vert->flags & DuVert::kNotPresent)) s += "H";
    if (flags & kPrintPrefix) s += "V:";
    if ((flags & kPrintNumber) && vert) s += "[" + std::to_string(vert->index) + "]";
    s += vert ? std::to_string(vert->index) : "NULL";
    return s + " ";
}

// Unlike a vertex, a face shows two different values here: the bracket holds its number, the text
// after it its index.
std::string FaceText(const DuTriang& triang, const DuFace* face, std::uint32_t flags) {
    std::string s;
    if ((flags & kPrintHoles) && face && (face->flags & DuFace::kNotPresent)) s += "H";
    if (flags & kPrintPrefix) s += "F:";
    if ((flags & kPrintNumber) && face) s += "[" + std::to_string(face->number) + "]";
    s += face ? std::to_string(face->index) : "NULL";
    if (face && (flags & kPrintVerts)) {
        s += " v:(";
        // The prefix is dropped inside the list, so vertices 0, 1 and 2 read " v:(0 1 2 )".
        for (const DuVert* v : face->vert) s += VertText(v, flags & ~kPrintPrefix);
        s += ")";
    }
    if (face && (flags & kPrintLinks)) {
        s += " n:(";
        for (const Corner y : face->link) {
            s += "E" + std::to_string(y.K()) + ":";
            // Clearing the link flag keeps the recursion one level deep; with it set, two linked
            // faces would print each other without end. An empty link prints NULL.
            s += FaceText(triang, y ? triang.Face(y) : nullptr,
                          flags & ~(kPrintPrefix | kPrintVerts | kPrintLinks));
        }
        s += ")";
    }
    return s + " ";
}

std::string CornerText(const DuTriang& triang, Corner corner, std::uint32_t flags) {
    return "E" + std::to_string(corner.K()) + ":" +
           FaceText(triang, corner ? triang.Face(corner) : nullptr, flags);
}

void PrintVert(const DuVert* vert, std::uint32_t flags) {
    LogLine(VertText(vert, flags));
}
void PrintFace(const DuTriang& triang, const DuFace* face, std::uint32_t flags) {
    LogLine(FaceText(triang, face, flags));
}
void PrintCorner(const DuTriang& triang, Corner corner, std::uint32_t flags) {
    LogLine(CornerText(triang, corner, flags));
}
void PrintVertLine(const DuVert* vert, std::uint32_t flags) {
    PrintVert(vert, flags);
}
void PrintFaceLine(const DuTriang& triang, const DuFace* face, std::uint32_t flags) {
    PrintFace(triang, face, flags);
}
void PrintCornerLine(const DuTriang& triang, Corner corner, std::uint32_t flags) {
    PrintCorner(triang, corner, flags);
}

// Records come in list order, not by index. The caller's hole and number flags pass through, while
// prefixes, vertices and links are forced on.
void DumpTriang(const DuTriang& triang, std::uint32_t flags) {
    LogLine("<<< --- duout: nverts:" + std::to_string(triang.VertCount()) +
            " nfaces:" + std::to_string(triang.FaceCount()));
    for (const DuVert* v = triang.Verts(); v; v = v->next)
        LogLine(VertText(v, flags | kPrintPrefix));
    for (const DuFace* f = triang.Faces(); f; f = f->next)
        LogLine(FaceText(triang, f, flags | kPrintPrefix | kPrintVerts | kPrintLinks));
    LogLine("--- >>> duout");
}

void PrintSpot(const DuTriang& triang, Corner corner, const char* title,
               std::uint32_t flags) {
    const std::string head = title ? std::string(title) + ": " : std::string();
    if (!corner) {
        LogLine(head + "No Spot");
        return;
    }
    // The walk turns about the vertex at the corner after the given one, not the one at the corner
    // itself.
    LogLine(head + "Spot of vert " + VertText(triang.Vert(corner.Next()), kPrintPrefix));
    // A walk that never comes back (broken links) stops after every face.
    Corner c = corner;
    // Ends at an empty link, on return to the start, or after FaceCount + 1 lines, so 12 faces
    // give at most 13.
    for (std::int32_t step = 0; c && step <= triang.FaceCount(); ++step) {
        LogLine(std::to_string(step) + ": " + CornerText(triang, c, flags));
        c = triang.Link(c.Prev());
        // Tested after the step because c equals corner on entry; as a loop condition it would
        // stop before the first line.
        if (c == corner) break;
    }
}

}  // namespace zeb
