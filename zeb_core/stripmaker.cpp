// Greedy strip building with trial runs, and the walks along stored strips.
#include "zeb_core/stripmaker.h"

#include "zeb_core/errorx.h"

#include <bit>
#include <cstring>

namespace zeb {

namespace {

// BuildAll does not start a strip on a face with either bit, and Joinable does not accept one as a
// partner.
constexpr std::uint32_t kExcludedFlags = 0x100 | 0x200;

// Reads the k-th 32-bit word of the data at offset in the face's extra bytes. Going through memcpy
// asks nothing of alignment or of the type stored there.
std::uint32_t Word(DuFace* f, std::int32_t offset, int k) {
    std::uint32_t w;
    std::memcpy(&w, f->Extra(offset + 4 * k), 4);
    return w;
}

}  // namespace

StripMaker::StripMaker(DuTriang& triang)
    : triang_(triang),
      fieldMask_(triang.AllocFaceMark(4)),
      inStrip_(triang.AllocFaceMark(1)) {
    if (!fieldMask_ || !inStrip_) {
        throw ErrorX("StripMaker", "no free face mark bits for strips", false);
    }
    // The exit corner takes the two low bits of the field and the entry corner the two above. A
    // mask of 0xF0, for example, gives shift 4, exit in bits 4 and 5, entry in bits 6 and 7. The
    // four bits must be adjacent for this to work.
    shift_ = std::countr_zero(fieldMask_);
    (void)mode_;
}

StripMaker::~StripMaker() {
    triang_.FreeFaceMark(fieldMask_, true, false);
    triang_.FreeFaceMark(inStrip_, true, false);
}

// Afterwards both corner fields read 0, which is a real corner and not kNone, so they mean
// something only while InStrip holds.
void StripMaker::ClearFace(DuFace* f) {
    f->flags &= ~(fieldMask_ | inStrip_);
}

void StripMaker::SetExit(DuFace* f, std::uint32_t k) {
    f->flags = (f->flags & ~(3u << shift_)) | (k << shift_);
}

void StripMaker::SetEntry(DuFace* f, std::uint32_t k) {
    f->flags = (f->flags & ~(3u << (shift_ + 2))) | (k << (shift_ + 2));
}

// Setting a face aside reuses the in-strip bit, which keeps BuildAll and Joinable away from it.
// Its entry field stays 0, so a search for faces whose entry is kNone does not take it for a
// strip's start. A missing vertex counts like a negative index.
void StripMaker::Reset(bool exclude) {
    for (DuFace* f = triang_.Faces(); f; f = f->next) {
        ClearFace(f);
        if (!exclude) continue;
        for (const DuVert* v : f->vert) {
            if (!v || v->index < 0) f->flags |= inStrip_;
        }
    }
}

bool StripMaker::SameCornerWord(std::int32_t offset, Corner a, Corner b) const {
    return Word(triang_.Face(a), offset, a.K()) == Word(triang_.Face(b), offset, b.K());
}

bool StripMaker::Joinable(Corner x) const {
    const Corner y = triang_.Link(x);
    // The link has to lead back to x, since strips are stored as corners at both ends and later
    // walks cross by these links.
    if (!y || triang_.Link(y) != x) return false;
    DuFace* here = triang_.Face(x);
    DuFace* there = triang_.Face(y);
    // The strip under construction is marked too, so it cannot run back into itself.
    if (there->flags & (inStrip_ | kExcludedFlags)) return false;
    if (faceAttribute && Word(here, faceAttribute, 0) != Word(there, faceAttribute, 0)) {
        return false;
    }
    for (std::int32_t offset : {cornerAttributeA, cornerAttributeB}) {
        if (!offset) continue;
        // The two faces run along their shared edge in opposite directions, so the corner after x
        // meets the corner before y at one vertex, and the other way round.
        if (!SameCornerWord(offset, x.Next(), y.Prev()) ||
            !SameCornerWord(offset, x.Prev(), y.Next())) {
            return false;
        }
    }
    return true;
}

// The start face must be free. The scratch list holds the start, then the forward faces, then the
// backward ones, each run in the order it was reached. Both runs share one length limit, so a
// forward run that uses it up leaves nothing for the backward run.
std::int32_t StripMaker::BuildStrip(Corner q, std::int32_t limit, bool trial,
                                    DuFace** first) {
    DuFace* start = triang_.Face(q);
    scratch_.Resize(0);
    scratch_.Append(start);
    start->flags |= inStrip_;
    std::int32_t length = 1;

    // Forward: the strip leaves each face at its exit corner.
    DuFace* last = start;
    bool nextFirst = true;
    for (Corner x = q; length < limit && Joinable(x);) {
        const Corner y = triang_.Link(x);
        DuFace* partner = triang_.Face(y);
        SetExit(triang_.Face(x), std::uint32_t(x.K()));
        SetEntry(partner, std::uint32_t(y.K()));
        partner->flags |= inStrip_;
        scratch_.Append(partner);
        ++length;
        last = partner;
        // Alternating between the two corners makes the strip zigzag; taking the same side each
        // time would circle around one vertex.
        x = nextFirst ? y.Next() : y.Prev();
        nextFirst = !nextFirst;
    }
    // Needed even for a single face, whose exit field may still hold an old corner.
    SetExit(last, kNone);

    // Backward from the start face, entry and exit exchanged.
    DuFace* head = start;
    std::int32_t back = 0;
    nextFirst = true;
    for (Corner x = q.Prev(); length < limit && Joinable(x);) {
        const Corner y = triang_.Link(x);
        DuFace* partner = triang_.Face(y);
        SetEntry(triang_.Face(x), std::uint32_t(x.K()));
        SetExit(partner, std::uint32_t(y.K()));
        partner->flags |= inStrip_;
        scratch_.Append(partner);
        ++length;
        ++back;
        head = partner;
        x = nextFirst ? y.Next() : y.Prev();
        nextFirst = !nextFirst;
    }
    // An odd backward run would flip the strip's parity: take one back.
    if (back % 2 == 1) {
        // Clearing the face frees it for another strip. With two forward and three backward faces
        // the length falls from 6 to 5 and the second backward face becomes the head. After a
        // single backward face the list ends with a forward face or the start, so the head is set
        // to start directly.
        ClearFace(head);
        scratch_.SetCount(scratch_.Count() - 1);
        --length;
        head = back > 1 ? scratch_[scratch_.Count() - 1] : start;
    }
    SetEntry(head, kNone);

    if (trial) {
        // Joinable accepts only unmarked faces, so clearing the listed ones restores the state
        // before the trial. Only the returned length is of use then.
        for (DuFace* f : scratch_) ClearFace(f);
    }
    *first = head;
    return length;
}

// Faces already marked keep their strips, so call Reset first to build afresh.
void StripMaker::BuildAll(std::int32_t maxLength) {
    const std::int32_t limit = maxLength > 0 ? maxLength : maxLength_;
    for (DuFace* f = triang_.Faces(); f; f = f->next) {
        if (f->flags & (inStrip_ | kExcludedFlags)) continue;
        int best = 0;
        std::int32_t bestLength = 0;
        for (int k = 0; k < 3; ++k) {
            DuFace* first = nullptr;
            // Trials leave no marks, so the final call repeats the best one exactly. Lengths of 4,
            // 7 and 7 select corner 1, as a tie keeps the earlier corner.
            const std::int32_t n = BuildStrip(f->At(k), limit, true, &first);
            if (n > bestLength) {
                bestLength = n;
                best = k;
            }
            if (n >= limit) break;
        }
        DuFace* first = nullptr;
        BuildStrip(f->At(best), limit, false, &first);
    }
}

std::int32_t StripMaker::StripLength(const DuFace* first) const {
    std::int32_t n = 1;
    // The face count bounds the walk, so exit corners that form a ring cannot loop for ever.
    // Starting from a face inside a strip counts only the rest of it.
    for (const DuFace* f = first; Exit(f) != kNone && n <= triang_.FaceCount(); ++n) {
        f = triang_.Face(triang_.Link(f->At(int(Exit(f)))));
    }
    return n;
}

void StripMaker::StripVerts(const DuFace* first, DynArray<DuVert*>& out) const {
    out.Resize(0);
    const std::uint32_t k = Exit(first);
    if (k == kNone) {
        for (DuVert* v : first->vert) out.Append(v);
        return;
    }
    // The second face's exit, next of its entry, keeps the shared edge's
    // vertex at next(k): the sequence runs vert[k], vert[prev(k)],
    // vert[next(k)], so that each three consecutive vertices are a face.
    const Corner c = first->At(int(k));
    out.Append(triang_.Vert(c));
    out.Append(triang_.Vert(c.Prev()));
    out.Append(triang_.Vert(c.Next()));
    const DuFace* f = first;
    for (std::int32_t guard = 0; Exit(f) != kNone && guard <= triang_.FaceCount();
         ++guard) {
        f = triang_.Face(triang_.Link(f->At(int(Exit(f)))));
        // The entry corner lies opposite the shared edge, so it is the one vertex that this face
        // adds. A strip of n faces thus yields n + 2 vertices.
        out.Append(f->vert[Entry(f)]);
    }
}

}  // namespace zeb
