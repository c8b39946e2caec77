/*
 * Writes a triangulation with its refinement history to a bit stream and reads it back. A block
 * holds a fixed head, the main plug-in's name and header, the counts, a plug-in table, the
 * coarsest mesh and then one record per inserted vertex. Write and Read have to agree on field
 * order and bit widths, because widths are derived from counts and not stored. Registered plug-ins
 * add their own data in table order, kept in active_; data of unknown ones is skipped by size
 * codes. A failure in the coarse mesh leaves Read as an exception, while one in a record ends
 * reading and keeps the mesh built so far.
 */
#include "zeb_core/histio.h"

#include <bit>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "zeb_core/bitops.h"
#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"

namespace zeb {

namespace {

// Gives the bits needed to store any number from 0 to value: 0 needs none, 4 needs three, 8 needs
// four. Callers pass the largest number that can occur, not the count.
int HistIOBitLength(std::uint32_t value) {
    return std::bit_width(value);
}

// Corners of a face are numbered 0, 1, 2 and wrap round, so the successor of 2 is 0. HistPrev is
// the inverse.
int HistNext(int k) {
    return k == 2 ? 0 : k + 1;
}

int HistPrev(int k) {
    return k == 0 ? 2 : k - 1;
}

// Puts every saved index back, also when the write fails half-way.
class HistIndexSaver {
  public:
    // Has to be called before the index is overwritten, since it records the value found at that
    // moment.
    void Save(DuFace* face) { faces_.push_back({face, face->index}); }
    void Save(DuVert* vert) { verts_.push_back({vert, vert->index}); }
    // Runs in saving order, so for an object saved twice the later value would win. The saved
    // objects must outlive the saver.
    ~HistIndexSaver() {
        for (auto& [face, index] : faces_) face->index = index;
        for (auto& [vert, index] : verts_) vert->index = index;
    }

  private:
    std::vector<std::pair<DuFace*, std::int32_t>> faces_;
    std::vector<std::pair<DuVert*, std::int32_t>> verts_;
};

// Takes an object's lock for a scope.
class HistObjectLock {
  public:
    explicit HistObjectLock(HistObject& object) : object_(object) { object_.Lock(); }
    ~HistObjectLock() { object_.Unlock(); }
    // A copy would release the same lock a second time.
    HistObjectLock(const HistObjectLock&) = delete;
    HistObjectLock& operator=(const HistObjectLock&) = delete;

  private:
    HistObject& object_;
};

// Renders a range of flip bits as 0 and 1 characters for the debug log; the buffer's position is
// not used or moved.
std::string HistBitDigits(const BitBuffer& bits, std::int32_t first, std::int32_t count) {
    std::string out;
    for (std::int32_t i = 0; i < count; ++i)
        out += GetBits(bits.data, std::size_t(first + i), 1) ? '1' : '0';
    return out;
}

// Copies |n| bits of |from| at its position to |to|.
void HistCopyStreamBits(BitStream& from, BitStream& to, std::int64_t n) {
    std::uint8_t chunk[256];
    while (n > 0) {
        // One pass moves at most 2048 bits, the size of the chunk. For n = 5000 the steps are
        // 2048, 2048 and 904.
        const std::int64_t step = std::min<std::int64_t>(n, 8 * sizeof chunk);
        from.Get(chunk, 0, step);
        to.Put(chunk, 0, step);
        n -= step;
    }
}

void HistLogCounts(std::int64_t nv, std::int64_t nf, std::int64_t nhist,
                   std::int64_t vertHoles, std::int64_t faceHoles, int vBits, int fBits) {
    if (!(DebugFlags & kDebugWriter)) return;
    std::ostringstream a, b, c;
    a << "nv: " << nv << "; nf: " << nf << "; nhist: " << nhist;
    b << "nverthole: " << vertHoles << "; nfacehole: " << faceHoles;
    c << "v_ind_bits: " << vBits << "; f_ind_bits: " << fBits;
    LogLine(a.str());
    LogLine(b.str());
    LogLine(c.str());
}

// The codes come in the order header, vertex, record, face, footer, the same as in the stream,
// although the log line prints them in another order.
void HistLogTableEntry(const std::string& name, const std::int32_t codes[5]) {
    if (!(DebugFlags & kDebugGroups)) return;
    std::ostringstream line;
    line << "plugin " << name << "; headerlen: " << codes[0]
         << "; footerlen: " << codes[4] << "; vlen: " << codes[1]
         << "; hlen: " << codes[2] << "; flen: " << codes[3];
    LogLine(line.str());
}

}  // namespace

// Both numbers are unsigned, so a bound of 0 rejects every index, including 0. ReadRecord relies
// on this when the face table is empty.
void BoundsCheck(std::uint32_t index, std::uint32_t bound) {
    if (index >= bound) throw ErrorX("BoundsCheck", "index range error", false);
}

// The bit pattern is stored, not a rounded number, so HistReadFloat gets back exactly the same
// value.
void HistWriteFloat(BitStream& stream, float value) {
    stream.WriteBits(std::bit_cast<std::uint32_t>(value), 32);
}

float HistReadFloat(BitStream& stream) {
    return std::bit_cast<float>(stream.ReadBits(32));
}

// Four bits give the bit length n, and the top one bit is implied, so just n - 1 more bits follow.
// Reading length 3 and then the bits 01 gives 4 | 1 = 5. Lengths 0 and 1 stand for the values 0
// and 1 themselves.
std::uint32_t ReadShortVarUInt(BitStream& stream) {
    const int n = int(stream.ReadBits(4));
    if (n <= 1) return std::uint32_t(n);
    return (1u << (n - 1)) | stream.ReadBits(n - 1);
}

void WriteShortVarUInt(BitStream& stream, std::uint32_t value) {
    const int n = HistIOBitLength(value);
    // The length field has four bits, so 32767 is the largest value that fits.
    if (n > 15) throw BitStreamX("short variable-length number out of range");
    stream.WriteBits(std::uint32_t(n), 4);
    // Drops the leading one bit, which the length already tells. The value 5 has length 3 and
    // leaves 5 & 3 = 1 in two bits, six bits in all.
    if (n > 1) stream.WriteBits(value & ((1u << (n - 1)) - 1), n - 1);
}

// HeaderFooterPlugIn

namespace {

// The body is first written to memory because its length has to precede it and is known only
// afterwards. The result, a length and then that many bits, is the layout SkipData handles under
// code -2.
void HistWriteBody(BitStream& stream, HeaderFooterPlugIn& plugIn, bool header) {
    MemBitStream body(1023);
    body.Reset(BitStream::kWriting);
    if (header) {
        plugIn.WriteHeaderBody(body);
    } else {
        plugIn.WriteFooterBody(body);
    }
    const std::int64_t length = body.Position();
    if (length > 0x7fffffff) throw BitStreamX("body too long");
    stream.WriteVarUInt(std::uint32_t(length));
    stream.Put(body.buffer.data, 0, length);
}

// Gives the plug-in a private copy of the body. The outer stream is moved past exactly the stored
// length, so a plug-in that reads less than its body does not shift what follows.
void HistReadBody(BitStream& stream, HeaderFooterPlugIn& plugIn, bool header) {
    const std::uint32_t length = stream.ReadVarUInt();
    // A body may end exactly at the stream's limit: a block's last footer
    // does when the block fills its plug.
    if (std::int64_t(length) > stream.BitsLeft())
        throw BitStreamX("bad bitstream length");
    MemBitStream body(1023);
    // The memory stream is filled in writing mode first and then switched to reading, which lets
    // the plug-in read the body from its beginning.
    body.Reset(BitStream::kWriting);
    HistCopyStreamBits(stream, body, length);
    body.Reset(BitStream::kReading);
    if (header) {
        plugIn.ReadHeaderBody(body);
    } else {
        plugIn.ReadFooterBody(body);
    }
}

}  // namespace

// Nothing in the body itself tells whether it is there, so headerOn must have the same value when
// the block is read. The same holds for footerOn and the footers. The three counts are not used
// here.
void HeaderFooterPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                     std::int32_t) {
    if (headerOn) HistWriteBody(stream, *this, true);
}

void HeaderFooterPlugIn::ReadHeader(BitStream& stream, std::int32_t, std::int32_t,
                                    std::int32_t) {
    if (headerOn) HistReadBody(stream, *this, true);
}

void HeaderFooterPlugIn::WriteFooter(BitStream& stream) {
    if (footerOn) HistWriteBody(stream, *this, false);
}

void HeaderFooterPlugIn::ReadFooter(BitStream& stream) {
    if (footerOn) HistReadBody(stream, *this, false);
}

// HistMainPlugIn

void HistMainPlugIn::ReadRecord(BitStream& stream, DuTriang&,
                                const DynArray<DuFace*>& faceTable,
                                FaceSpec& faceRecord) {
    const std::uint32_t count = std::uint32_t(faceTable.Count());
    // The width comes from the highest face number and must equal the one WriteRecord used for
    // this record. With 5 faces it is 3 bits, which can also hold 5 to 7, hence the check below.
    // An empty table gives width 0, n = 0 and an error from that check.
    const int w = HistIOBitLength(count > 0 ? count - 1 : 0);
    const std::uint32_t n = stream.ReadBits(w);
    BoundsCheck(n, count);
    faceRecord.h = faceTable[std::int32_t(n)];
    // Three corner numbers of two bits each, ri lowest and fi highest: 33 is binary 100001, so fi
    // = 2, li = 0, ri = 1. Two bits can also hold 3, which is no corner and would index past the
    // face's arrays.
    const std::uint32_t bits = stream.ReadBits(6);
    faceRecord.ri = std::int32_t(bits & 3u);
    faceRecord.li = std::int32_t((bits >> 2) & 3u);
    faceRecord.fi = std::int32_t((bits >> 4) & 3u);
    if (faceRecord.ri == 3 || faceRecord.li == 3 || faceRecord.fi == 3)
        throw HistIOX("HistIO", "face spec invalid");
    if (DebugFlags & kDebugHistRecords) {
        std::ostringstream line;
        line << "F: " << n << "; RI: " << faceRecord.ri << "; LI: " << faceRecord.li
             << "; FI: " << faceRecord.fi;
        LogLine(line.str());
    }
}

// Copies one record's flips from the stream to the history's bit buffer and then appends the
// record's corner. The buffer's position is left behind the new bits, so the caller must set it
// back before refining. Returns the number of records now held.
std::int32_t HistMainPlugIn::ReadFlips(BitStream& stream, HistRecord& record,
                                       DuHistory& history) {
    BitBuffer& bits = history.FlipBits();
    const std::int32_t first = bits.position;
    // The flips carry no length; their end follows from this count. Each 1 raises it by one and
    // each 0 lowers it by one, and reading stops at zero. The shortest sequence is 000; 10000 goes
    // from 3 to 4, then 3, 2, 1, 0.
    std::int64_t pending = 3;
    while (pending > 0) {
        std::int64_t ones = 0;
        while (stream.ReadBit()) ++ones;
        pending += ones - 1;
        // A run of ones is written in words of 32 bits and a remainder, then its closing zero. For
        // 35 ones that is one full word, the three bits of 7, and a 0.
        for (std::int64_t i = ones / 32; i > 0; --i) bits.WriteBits(0xffffffffu, 32);
        const int rest = int(ones % 32);
        if (rest > 0) bits.WriteBits((1u << rest) - 1, rest);
        bits.WriteBits(0, 1);
    }
    bits.end = bits.position;
    if (DebugFlags & kDebugHistRecords)
        LogLine("history: " + HistBitDigits(bits, first, bits.position - first));
    DynArray<Corner>& records = history.Records();
    // Doubles the capacity so that many records do not each cause a reallocation. The second
    // argument covers a capacity of 0, which doubling would leave at 0.
    if (records.Count() == records.Capacity())
        records.Reserve(std::max(2 * records.Capacity(), records.Count() + 1));
    // The append comes last: if reading the flips throws, the history does not yet know the
    // record, and ReadRecords frees its faces and vertex itself.
    records.Append(record.f);
    return records.Count();
}

// Refines by the record ReadFlips has just appended, then updates the missing flags around its
// vertex. The flip buffer must stand at the first flip of this record.
void HistMainPlugIn::AddRecord(HistRecord& record, DuTriang& triang, DuHistory& history) {
    history.RefineChecked(1);
    // Faces round the new vertex that touch a missing vertex are missing too.
    const Corner start = Corner::Of(record.h.FaceNumber(), HistPrev(record.h.K()));
    Corner x = start;
    // The bound ends the walk even if the links never lead back to the start. A border edge ends
    // it too, through the empty corner.
    for (std::int32_t guard = 0; guard <= triang.FaceCount() + 2; ++guard) {
        DuFace* face = triang.Face(x);
        for (DuVert* w : face->vert) {
            if (w && (w->flags & DuVert::kNotPresent)) face->flags |= DuFace::kNotPresent;
        }
        const Corner y = triang.Link(x.Prev());
        if (!y) break;
        x = y;
        if (x == start) break;
    }
}

// Finds the split face h and the corner numbers from the links of f, which still describe the
// moment before the insertion. It must therefore run before the history is refined by this record.
void HistMainPlugIn::WriteRecord(BitStream& stream, DuTriang& triang, Corner r) {
    DuFace* f = triang.Face(r);
    const int j = r.K();
    // Inverts the links ReadRecords sets up: f points across its next corner to h at the corner
    // before fi, and across its previous corner to g at the corner after li. If hc has corner 1,
    // fi is 2; if gc has corner 0, li is 2.
    const Corner hc = f->link[HistNext(j)];
    const Corner gc = f->link[HistPrev(j)];
    DuFace* h = triang.Face(hc);
    const std::uint32_t count = std::uint32_t(triang.FaceCount());
    // FaceCount() has to equal the size the reader's face table has at this record, which grows by
    // two with each record, or the widths differ.
    stream.WriteBits(std::uint32_t(h->index), HistIOBitLength(count > 0 ? count - 1 : 0));
    const int fi = HistNext(hc.K());
    const int li = HistPrev(gc.K());
    stream.WriteBits(std::uint32_t((fi << 4) | (li << 2) | j), 6);
    if (DebugFlags & kDebugHistRecords) {
        std::ostringstream line;
        line << "F: " << h->index << "; RI: " << j << "; LI: " << li << "; FI: " << fi;
        LogLine(line.str());
    }
}

// The caller passes the range by which refining moved the flip position. No length is written,
// since ReadFlips finds the end by counting.
void HistMainPlugIn::WriteFlips(BitStream& stream, DuHistory& history, std::int32_t first,
                                std::int32_t count) {
    BitBuffer& bits = history.FlipBits();
    stream.Put(bits.data, first, count);
    if (DebugFlags & kDebugHistRecords)
        LogLine("history: " + HistBitDigits(bits, first, count));
}

// The caller owns the result; Read puts it into a unique_ptr at once.
DuTriang* HistObject::NewTriang() {
    return new DuTriang(-1, -1, 1000);
}

// HistIO

HistIO::HistIO() : defaultMain_(std::make_unique<HistMainPlugIn>()) {
    main_ = defaultMain_.get();
}

HistIO::~HistIO() = default;

// Registers under the given name, or under the plug-in's own name if none is given. The table
// holds a plain pointer, so the plug-in has to live as long as it stays registered.
void HistIO::AddPlugIn(HistIOPlugIn* plugIn, const char* name) {
    const char* key = name ? name : plugIn->Name();
    if (!key) {
        LogLine("HistIO: a plug-in without a name is not registered");
        return;
    }
    bool added = false;
    StrHashTable::Entry* entry = plugIns_.Insert(key, plugIn, &added);
    // Assigned in any case, so that registering a name again replaces the earlier plug-in.
    entry->value = plugIn;
}

bool HistIO::RemovePlugIn(const char* name) {
    return plugIns_.Remove(name);
}

// Null brings back the default plug-in. Unlike UseMainPlugIn this does not enter the plug-in in
// mains_, so Read can match it just while it is the current one.
void HistIO::SetMainPlugIn(HistMainPlugIn* main) {
    main_ = main ? main : defaultMain_.get();
}

// Also enters the plug-in under its name, so that Read can select it by a block's signature later.
// It must not be null.
void HistIO::UseMainPlugIn(HistMainPlugIn* main) {
    StrHashTable::Entry* entry = mains_.Insert(main->Name(), main);
    entry->value = main;
    main_ = main;
}

// Size codes may be negative but are stored unsigned, so this is added on writing and subtracted
// on reading. With bias 16 the code -4 is stored as 12; with bias 2 the lowest code is -2, with
// bias 1 it is -1. Depends on blockFlags_, which must be set first.
std::int32_t HistIO::CodeBias() const {
    if (blockFlags_ & kNegativeCodes) return 16;
    if (blockFlags_ & kLengthPrefixed) return 2;
    return 1;
}

void HistIO::ApplyHistAll(HistRecord& record) {
    for (HistIOPlugIn* p : active_) {
        // Entries are null for plug-ins named in the block but not registered here.
        if (p) p->ApplyHist(record);
    }
}

// Passes over the data of an unknown plug-in. A code of 0 or more is a fixed number of bits, -2 a
// length with that many bits after it, -3 and -4 one variable-length number. Any other code, -1
// included, does not tell the size, so the data after it could not be found and reading must fail.
void HistIO::SkipData(BitStream& stream, std::int32_t code) {
    if (code >= 0) {
        stream.Skip(code);
    } else if (code == -2) {
        const std::uint32_t n = stream.ReadVarUInt();
        if (std::int64_t(n) > stream.BitsLeft()) throw BitStreamX("bad bitstream length");
        stream.Skip(n);
    } else if (code == -3) {
        stream.ReadVarUInt();
    } else if (code == -4) {
        ReadShortVarUInt(stream);
    } else {
        throw HistIOX("HistIO", "bad skip length");
    }
}

// Writing

void HistIO::Write(BitStream& stream, DuTriang& triang) {
    stream_ = &stream;
    start_ = stream.Position();
    // Kept in a member because CodeBias and the plug-in table depend on it. The version bits are
    // cleared since Read refuses a block that has any of them set.
    blockFlags_ = writeFlags & ~kVersionBits;
    // Clears the member on every way out, exceptions included, so that no pointer to the caller's
    // stream stays behind.
    struct Forget {
        BitStream*& s;
        ~Forget() { s = nullptr; }
    } forget{stream_};
    stream.WriteBits(kMagic, 32);
    stream.WriteBits(blockFlags_, 32);
    stream.WriteString(main_->Name(), false);
    if (DebugFlags & kDebugGroups) LogLine(std::string("main plugin: ") + main_->Name());
    main_->WriteHeader(stream, nullptr, &triang);
    WriteMesh(triang);
    main_->WriteFooter(stream, nullptr, &triang);
}

// Works on the live triangulation: it goes back to level 0, renumbers faces and vertices, and
// refines again while writing the records. The guards declared below undo this in reverse order,
// first the indices and then the level, also on an exception.
void HistIO::WriteMesh(DuTriang& triang) {
    BitStream& s = *stream_;
    std::unique_ptr<DuHistory> temporary;
    DuHistory* history = nullptr;
    if (VirtHistory* attached = triang.History();
        attached && attached->GetKind() == VirtHistory::kDuHistoryKind) {
        history = static_cast<DuHistory*>(attached);
    } else {
        // Without an attached DuHistory a temporary one takes its place, so the rest has a single
        // path. It is declared before levelBack and thus still exists when the level is restored.
        temporary = std::make_unique<DuHistory>(&triang, false, false);
        history = temporary.get();
    }
    const std::int32_t savedLevel = history->GetLevel();
    history->SetLevel(0);
    struct LevelBack {
        DuHistory* h;
        std::int32_t level;
        ~LevelBack() { h->SetLevel(level); }
    } levelBack{history, savedLevel};
    // The counts are taken after going back to level 0, so nv and nf describe the coarsest mesh
    // and nhist the records still to come.
    const std::int32_t nhist = history->GetMaxLevel();
    const std::int32_t nv = triang.VertCount();
    const std::int32_t nf = triang.FaceCount();

    // Numbering: holes first, then the rest in list order, then each
    // record's G, F and vertex.
    HistIndexSaver saver;
    // Maps each number in the stream to the index the vertex had before, for plug-ins that look up
    // their data by the original index.
    DynArray<std::int32_t> vertTable(nv + nhist);
    vertTable.SetCount(nv + nhist);
    std::int32_t nextFace = 0, nextVert = 0, faceHoles = 0, vertHoles = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (DuFace* f = triang.Faces(); f; f = f->next) {
            const bool hole = (f->flags & DuFace::kNotPresent) != 0;
            // Pass 0 takes the holes and pass 1 the others, so the number of holes is enough for
            // the reader to tell them apart. With nv = 5, one hole and nf = 4, the hole is vertex
            // 0, and the first record gets vertex 5 and faces 4 and 5.
            if (hole != (pass == 0)) continue;
            saver.Save(f);
            f->index = nextFace++;
            if (hole) ++faceHoles;
        }
        for (DuVert* v = triang.Verts(); v; v = v->next) {
            const bool hole = (v->flags & DuVert::kNotPresent) != 0;
            if (hole != (pass == 0)) continue;
            saver.Save(v);
            vertTable[nextVert] = v->index;
            v->index = nextVert++;
            if (hole) ++vertHoles;
        }
    }
    for (std::int32_t i = 0; i < nhist; ++i) {
        const Corner r = history->Records()[i];
        DuFace* f = triang.Face(r);
        DuFace* g = triang.Face(f->link[HistPrev(r.K())]);
        // G must come before F, because ReadRecords appends them to its face table in that order.
        saver.Save(g);
        g->index = nextFace++;
        saver.Save(f);
        f->index = nextFace++;
        DuVert* v = f->vert[r.K()];
        saver.Save(v);
        vertTable[nextVert] = v->index;
        v->index = nextVert++;
    }

    s.WriteVarUInt(std::uint32_t(nv));
    s.WriteVarUInt(std::uint32_t(nf));
    s.WriteVarUInt(std::uint32_t(nhist));
    s.WriteVarUInt(std::uint32_t(vertHoles));
    s.WriteVarUInt(std::uint32_t(faceHoles));
    // Two fields that have to be zero; ReadMesh refuses a block with anything else in them.
    s.WriteVarUInt(0);
    s.WriteVarUInt(0);
    // Vertex fields hold at most nv - 1, but neighbour fields hold a face number plus one, so up
    // to nf. With nv = 5 and nf = 4 both widths are 3.
    const int vBits = nv > 0 ? HistIOBitLength(std::uint32_t(nv - 1)) : 0;
    const int fBits = HistIOBitLength(std::uint32_t(nf));
    HistLogCounts(nv, nf, nhist, vertHoles, faceHoles, vBits, fBits);

    WritePlugInTable(nv - vertHoles, nhist, nf);

    for (DuVert* v = triang.Verts(); v; v = v->next) {
        if (v->flags & DuVert::kNotPresent) continue;
        const std::int32_t number = v->index;
        // Plug-ins see the original index while they write, and the number is put back because the
        // face and record loops need it. List order without holes is the order of pass 1 above, so
        // the data lines up with the numbers.
        v->index = vertTable[number];
        for (HistIOPlugIn* p : active_) p->WriteVert(s, v);
        v->index = number;
    }

    for (int pass = 0; pass < 2; ++pass) {
        for (DuFace* f = triang.Faces(); f; f = f->next) {
            const bool hole = (f->flags & DuFace::kNotPresent) != 0;
            if (hole != (pass == 0)) continue;
            std::uint32_t numbers[6];
            for (int k = 0; k < 3; ++k) {
                numbers[k] = std::uint32_t(f->vert[k]->index);
                // 0 means no neighbour, hence the shift by one. The neighbour's corner is not
                // stored; ReadMesh works it out from the shared vertices.
                numbers[3 + k] =
                    f->link[k] ? std::uint32_t(triang.Face(f->link[k])->index + 1) : 0;
                s.WriteBits(numbers[k], vBits);
                s.WriteBits(numbers[3 + k], fBits);
            }
            if (!hole) {
                for (HistIOPlugIn* p : active_) p->WriteFace(s, f);
            }
            if (DebugFlags & kDebugHistRecords) {
                std::ostringstream line;
                line << "vertices: " << numbers[0] << " " << numbers[1] << " "
                     << numbers[2] << " ; neighs: " << numbers[3] << " " << numbers[4]
                     << " " << numbers[5] << " ";
                LogLine(line.str());
            }
        }
    }

    for (std::int32_t i = 0; i < nhist; ++i) {
        // Each turn refines by one, so the current level is also the number of the next record.
        const Corner r = history->Records()[history->GetLevel()];
        main_->WriteRecord(s, triang, r);
        DuFace* f = triang.Face(r);
        const int j = r.K();
        const Corner hc = f->link[HistNext(j)];
        const Corner gc = f->link[HistPrev(j)];
        HistRecord record;
        record.v = f->vert[j];
        // These are the corners fi of h and li of g, the same ones ReadRecords puts into its
        // record, so plug-ins get matching corners on both sides.
        record.h = Corner::Of(hc.FaceNumber(), HistNext(hc.K()));
        record.g = Corner::Of(gc.FaceNumber(), HistPrev(gc.K()));
        record.f = r;
        // Only record.v gets its original index back below. The other vertices still carry stream
        // numbers, which plug-ins can translate with this map.
        record.indexMap = DynArray<std::int32_t>(vertTable.Data(), vertTable.Count());
        const std::int32_t number = record.v->index;
        record.v->index = vertTable[number];
        for (HistIOPlugIn* p : active_) p->WriteHist(s, record);
        record.v->index = number;
        // Refining moves the flip position over this record's bits, so the two positions enclose
        // what WriteFlips has to write.
        const std::int32_t p = history->FlipBits().position;
        history->Refine(1);
        main_->WriteFlips(s, *history, p, history->FlipBits().position - p);
    }

    if (blockFlags_ & kFooters) {
        for (HistIOPlugIn* p : active_) p->WriteFooter(s);
    }
}

// Writes name, size codes and header of each plug-in that the block's flags can express, and fills
// active_ with them. Vertex, face, record and footer data follow this order later. A plug-in that
// needs a feature the flags lack is logged and left out.
void HistIO::WritePlugInTable(std::int32_t verts, std::int32_t records,
                              std::int32_t faces) {
    BitStream& s = *stream_;
    const std::int32_t bias = CodeBias();
    active_.Resize(0);
    StrHashTable::Iterator it(plugIns_);
    for (StrHashTable::Entry* e = it.First(); e; e = it.Next()) {
        auto* p = static_cast<HistIOPlugIn*>(e->value);
        const std::int32_t codes[5] = {p->HeaderBits(), p->VertBits(), p->HistBits(),
                                       p->FaceBits(), p->FooterBits()};
        bool tooNew = false;
        bool usesLength = false;
        for (std::int32_t c : codes) {
            usesLength |= c == -2;
            tooNew |= c < -2;
        }
        const std::string name = e->key;
        if (!(blockFlags_ & kFooters) && codes[4] != 0) {
            LogLine("plug " + name + " too new: has footer");
            continue;
        }
        if (!(blockFlags_ & kLengthPrefixed) && usesLength) {
            LogLine("plug " + name + " too new: uses -2");
            continue;
        }
        if (!(blockFlags_ & kNegativeCodes) && tooNew) {
            LogLine("plug " + name + " too new: uses negative codes");
            continue;
        }
        active_.Append(p);
        s.WriteString(e->key, false);
        // Without footers the fifth code is not stored and the reader takes it as 0, which is why
        // a plug-in with a footer was left out above.
        const int n = (blockFlags_ & kFooters) ? 5 : 4;
        for (int i = 0; i < n; ++i) {
            // Can be reached only with kNegativeCodes and a code below -16; with the smaller
            // biases the tests above have already removed the codes that would not fit.
            if (codes[i] + bias < 0) throw HistIOX("HistIO", "bad skip length");
            s.WriteVarUInt(std::uint32_t(codes[i] + bias));
        }
        HistLogTableEntry(name, codes);
        p->WriteHeader(s, verts, records, faces);
    }
    s.WriteString("", false);
}

// Reading

void HistIO::Read(BitStream& stream, HistObject& object) {
    stream_ = &stream;
    object_ = &object;
    start_ = stream.Position();
    struct Forget {
        HistIO& io;
        ~Forget() {
            io.stream_ = nullptr;
            io.object_ = nullptr;
        }
    } forget{*this};
    done_ = vertexTotal_ = expected_ = 0;
    abort_ = 0;

    // Declared before the history, so that on an exception the history is destroyed first.
    std::unique_ptr<DuTriang> triang(object.NewTriang());
    auto history = std::make_unique<DuHistory>(triang.get(), false, false);

    if (stream.ReadBits(32) != kMagic) throw HistIOX("HistIO", "Bad magic number");
    blockFlags_ = stream.ReadBits(32);
    if (blockFlags_ & kDebugBuild)
        throw HistIOX("HistIO", "Debug file loaded in release code");
    if (blockFlags_ & kReservedBits)
        throw HistIOX("HistIO", "File too new (has unknown bits)");
    if (blockFlags_ & kVersionBits) throw HistIOX("HistIO", "File version too new");
    std::string signature;
    stream.ReadString(signature, false);
    if (DebugFlags & kDebugWriter) LogLine("custio signature: " + signature);
    // The current main plug-in is used if its name matches, even if it is not in mains_. Otherwise
    // the one found there replaces it and stays selected after this call.
    if (signature != main_->Name()) {
        StrHashTable::Entry* e = mains_.Find(signature.c_str());
        if (!e) throw HistIOX("HistIO", "Unknown signature");
        main_ = static_cast<HistMainPlugIn*>(e->value);
    }
    main_->ReadHeader(stream, &object, triang.get());

    // ReadMesh hands the triangulation over once the base mesh is read and
    // the history at the end; until then they are deleted on failure (the
    // history first, since it refers to the triangulation).
    ReadMesh(triang, history);
}

// Builds and checks the coarsest mesh, hands it to the object, then refines it record by record.
// An error before the hand-over deletes everything, while afterwards the object keeps the
// triangulation.
void HistIO::ReadMesh(std::unique_ptr<DuTriang>& triangOwner,
                      std::unique_ptr<DuHistory>& historyOwner) {
    BitStream& s = *stream_;
    DuTriang& triang = *triangOwner;
    DuHistory& history = *historyOwner;
    HistObject& object = *object_;

    std::uint32_t counts[7];
    for (std::uint32_t& c : counts) c = s.ReadVarUInt();
    const std::int64_t nv = counts[0], nf = counts[1], nhist = counts[2];
    const std::int64_t vertHoles = counts[3], faceHoles = counts[4];
    const int vBits = nv > 0 ? HistIOBitLength(std::uint32_t(nv - 1)) : 0;
    const int fBits = HistIOBitLength(std::uint32_t(nf));
    HistLogCounts(nv, nf, nhist, vertHoles, faceHoles, vBits, fBits);
    if (counts[5] != 0 || counts[6] != 0)
        throw HistIOX("HistIO", "HistIO format too new");
    // The tables are sized from the file: every face takes at least three
    // neighbour fields, every record its head and three flip bits, so the
    // counts cannot exceed what the bits left could hold.
    const std::int64_t left = s.BitsLeft();
    // A record takes at least 6 corner bits and 3 flip bits. For nf = 4, 3 bits per neighbour and
    // 2 records this gives 36 + 18 = 54 bits.
    const std::int64_t least = nf * 3 * std::int64_t(fBits) + nhist * 9;
    if (vertHoles > nv || faceHoles > nf || least > left ||
        nv + nhist > std::numeric_limits<std::int32_t>::max() ||
        nf + 2 * nhist > std::numeric_limits<std::int32_t>::max() ||
        nv - vertHoles > 3 * nf + left) {
        throw HistIOX("HistIO", "Bad vertex/face data");
    }

    // Must come before the pools are built and any vertex is added, since plug-ins reserve their
    // space per vertex and face in it.
    ReadPlugInTable(triang, history, std::int32_t(nv - vertHoles), std::int32_t(nhist),
                    std::int32_t(nf));
    triang.BuildPools();

    DynArray<DuVert*> vertTable(std::int32_t(nv + nhist));
    vertTable.SetCount(std::int32_t(nv));
    // Counts the vertices that carry data, and goes on through the records. With nv = 5 and one
    // hole the indices are -1, 0, 1, 2, 3, and the first record's vertex gets 4.
    std::int32_t dataIndex = 0;
    for (std::int64_t i = 0; i < nv; ++i) {
        if (i < vertHoles) {
            vertTable[std::int32_t(i)] = triang.AddVert(DuVert::kNotPresent, -1);
        } else {
            DuVert* v = triang.AddVert(0, dataIndex++);
            vertTable[std::int32_t(i)] = v;
            ReadVertData(v);
        }
    }
    // All faces are created before any is filled, because a face may name a neighbour with a
    // higher number.
    DynArray<DuFace*> faceTable(std::int32_t(nf + 2 * nhist));
    faceTable.SetCount(std::int32_t(nf));
    for (std::int64_t i = 0; i < nf; ++i) {
        faceTable[std::int32_t(i)] =
            triang.AddFace(i < faceHoles ? DuFace::kNotPresent : 0, std::int32_t(i));
    }
    for (std::int64_t i = 0; i < nf; ++i) {
        DuFace* face = faceTable[std::int32_t(i)];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t vn = s.ReadBits(vBits);
            BoundsCheck(vn, std::uint32_t(nv));
            face->vert[k] = vertTable[std::int32_t(vn)];
            const std::uint32_t m = s.ReadBits(fBits);
            if (m == 0) {
                face->link[k] = Corner();
            } else {
                BoundsCheck(m - 1, std::uint32_t(nf));
                // Corner 0 is provisional; just the neighbouring face is known so far. The pairing
                // below replaces it by the corner opposite the shared edge.
                face->link[k] = faceTable[std::int32_t(m - 1)]->At(0);
            }
        }
        if (face->vert[0]->index == face->vert[1]->index ||
            face->vert[1]->index == face->vert[2]->index ||
            face->vert[0]->index == face->vert[2]->index) {
            throw ErrorX("bad face");
        }
        if (i >= faceHoles) ReadFaceData(face);
    }

    // Each pair of neighbours is completed from the face of the higher
    // number; the partner must name it back.
    for (std::int64_t ia = 0; ia < nf; ++ia) {
        DuFace* a = faceTable[std::int32_t(ia)];
        for (int i = 0; i < 3; ++i) {
            if (!a->link[i]) continue;
            DuFace* b = triang.Face(a->link[i]);
            if (b == a)
                throw ErrorX("surface check", "Degenerate/Illegal surface (F==F)", false);
            // This pair is dealt with when the loop reaches b, whose number is higher.
            if (b->index > a->index) continue;
            // Finds the shared edge in b. Neighbours run along it in opposite directions, so pb
            // must follow pa. For a = (P, Q, R) with i = 0 and b = (R, Q, S), pa is 0, pb is 1,
            // and e = 2 is the corner of S, opposite the edge.
            int pa = -1, pb = -1;
            for (int k = 0; k < 3; ++k) {
                if (b->vert[k] == a->vert[HistPrev(i)]) pa = k;
                if (b->vert[k] == a->vert[HistNext(i)]) pb = k;
            }
            if (pa < 0 || pb < 0 || pb != HistNext(pa))
                throw ErrorX("surface check", "Neighbor Vertices Don't Agree", false);
            const int e = HistNext(pb);
            // Still the provisional corner if b names a on this edge and has not been paired here
            // before. Anything else means that the two sides disagree.
            if (b->link[e] != a->At(0))
                throw ErrorX("surface check", "Neighbor Vertices Don't Agree", false);
            a->link[i] = b->At(e);
            b->link[e] = a->At(i);
        }
    }
    // Pairing starts from the higher number, so a lower face naming a neighbour that does not name
    // it back has not been caught yet. This pass tests each link once more.
    for (std::int64_t ia = 0; ia < nf; ++ia) {
        DuFace* a = faceTable[std::int32_t(ia)];
        for (int i = 0; i < 3; ++i) {
            if (a->link[i] && !triang.LeadsBack(a->At(i)))
                throw ErrorX("surface check", "Neighbor Vertices Don't Agree", false);
        }
    }

    // done_ counts vertices with data and grows with each record, up to expected_ if all of them
    // can be read.
    vertexTotal_ = std::int32_t(nv);
    done_ = std::int32_t(nv - vertHoles);
    expected_ = std::int32_t(nv - vertHoles + nhist);
    {
        HistObjectLock lock(object);
        // The object holds the triangulation from here on, so ReadRecords makes its changes to it
        // under the object's lock.
        object.SetTriang(triangOwner.release());
    }

    ReadRecords(triang, history, vertTable, faceTable, std::int32_t(nhist), dataIndex);

    if (blockFlags_ & kFooters) ReadFooters();

    try {
        HistObjectLock lock(object);
        // If a plug-in throws an ErrorX here, the history is not handed over and is deleted when
        // Read ends. The entries are null for unknown plug-ins.
        for (HistIOPlugIn* p : active_) {
            if (p) p->EndRead(*this, done_);
        }
        triang.SetHistory(historyOwner.release(), true);
        object.SetHistory(&history);
    } catch (const ErrorX&) {
        // The mesh keeps what was read.
    }
    // After an aborted record the stream does not stand at the main footer. An error in the footer
    // itself is dropped, since the mesh is already in place.
    if (!abort_) {
        try {
            main_->ReadFooter(s, &object, &triang);
        } catch (const ErrorX&) {
        }
    }
}

// Reads each record in the order written: corners, plug-in data, flips. It builds the two new
// faces beside the split face h and then lets the history refine. An ErrorX is not passed on; it
// undoes the unfinished record, sets abort_ and ends the loop, leaving done_ below expected_.
void HistIO::ReadRecords(DuTriang& triang, DuHistory& history,
                         DynArray<DuVert*>& vertTable, DynArray<DuFace*>& faceTable,
                         std::int32_t records, std::int32_t& dataIndex) {
    BitStream& s = *stream_;
    HistObject& object = *object_;
    for (std::int32_t i = 0; i < records; ++i) {
        // The flip position up to which the history is valid. The handler below returns to it, so
        // it moves on once a record is fully applied.
        std::int32_t c = history.FlipBits().position;
        DuVert* v = nullptr;
        DuFace* g = nullptr;
        DuFace* f = nullptr;
        bool flipsRead = false;
        try {
            FaceSpec faceRecord;
            main_->ReadRecord(s, triang, faceTable, faceRecord);
            {
                HistObjectLock lock(object);
                v = triang.NewVert(0, dataIndex);
                // G gets the next free number and F the one after, matching the order of the
                // appends below and the numbering in WriteMesh.
                g = triang.NewFace(0, triang.FaceCount());
                f = triang.NewFace(0, triang.FaceCount() + 1);
                f->next = g;
                g->next = triang.Faces();
            }
            vertTable.Append(v);
            faceTable.Append(g);
            faceTable.Append(f);
            DuFace* h = faceRecord.h;
            const int fi = faceRecord.fi, li = faceRecord.li, ri = faceRecord.ri;
            // Splits h around v. With h = (A, B, C) and fi, ri and li all 0, f becomes (v, A, B)
            // and g becomes (v, C, A), which leaves (v, B, C) for h. Here h is only read; its own
            // change is left to the refinement.
            f->vert[ri] = v;
            f->vert[HistNext(ri)] = h->vert[fi];
            f->vert[HistPrev(ri)] = h->vert[HistNext(fi)];
            f->link[ri] = h->link[HistPrev(fi)];
            f->link[HistNext(ri)] = h->At(HistPrev(fi));
            f->link[HistPrev(ri)] = g->At(HistNext(li));
            g->vert[li] = v;
            g->vert[HistNext(li)] = h->vert[HistPrev(fi)];
            g->vert[HistPrev(li)] = h->vert[fi];
            g->link[li] = h->link[HistNext(fi)];
            g->link[HistNext(li)] = f->At(HistPrev(ri));
            g->link[HistPrev(li)] = h->At(HistNext(fi));

            HistRecord record;
            record.v = v;
            record.h = h->At(fi);
            record.g = g->At(li);
            record.f = f->At(ri);
            ReadHistData(record);
            main_->ReadFlips(s, record, history);
            flipsRead = true;
            // ReadFlips left the position behind the new bits, but refining consumes them from
            // their start.
            history.FlipBits().position = c;
            {
                HistObjectLock lock(object);
                // Plug-ins get the record before the mesh is refined by it, under the same lock.
                ApplyHistAll(record);
                main_->AddRecord(record, triang, history);
            }
            c = history.FlipBits().position;
            ++dataIndex;
            ++done_;
            // Tested after the record is complete and c has moved on, so a requested abort keeps
            // this record.
            if (abort_) throw HistIOX("HistIO", "Abort request");
        } catch (const ErrorX&) {
            // The locks taken inside the try block were released while unwinding, so this does not
            // lock twice.
            HistObjectLock lock(object);
            history.FlipBits().position = c;
            history.DiscardAbove();
            abort_ = 1;
            // Until the flips are read the history has no entry for these objects, so they are
            // freed here. After that DiscardAbove deals with the record, and freeing them as well
            // would release them twice.
            if (!flipsRead) {
                if (f) triang.FreeFace(f);
                if (g) triang.FreeFace(g);
                if (v) triang.FreeVert(v);
            }
            break;
        }
    }
}

// Fills active_ and the code arrays in step, one entry per plug-in in the block, so that index i
// means the same plug-in in each. Unknown plug-ins get a null entry, and their codes tell how much
// to skip.
void HistIO::ReadPlugInTable(DuTriang& triang, DuHistory& history, std::int32_t verts,
                             std::int32_t records, std::int32_t faces) {
    BitStream& s = *stream_;
    const std::int32_t bias = CodeBias();
    active_.Resize(0);
    vertCodes_.Resize(0);
    recordCodes_.Resize(0);
    faceCodes_.Resize(0);
    footerCodes_.Resize(0);
    std::string name;
    s.ReadString(name, false);
    // An empty name ends the table.
    while (!name.empty()) {
        std::int32_t codes[5] = {0, 0, 0, 0, 0};
        const int n = (blockFlags_ & kFooters) ? 5 : 4;
        for (int i = 0; i < n; ++i) codes[i] = std::int32_t(s.ReadVarUInt()) - bias;
        HistLogTableEntry(name, codes);
        vertCodes_.Append(codes[1]);
        recordCodes_.Append(codes[2]);
        faceCodes_.Append(codes[3]);
        footerCodes_.Append(codes[4]);
        HistIOPlugIn* p = nullptr;
        if (StrHashTable::Entry* e = plugIns_.Find(name.c_str()))
            p = static_cast<HistIOPlugIn*>(e->value);
        if (p) {
            for (HistIOPlugIn* q : active_) {
                if (q == p) {
                    // A second entry of one plug-in is read as an unknown one.
                    LogLine("duplicate plugin - cannot reuse.");
                    p = nullptr;
                    break;
                }
            }
        }
        active_.Append(p);
        if (!p) {
            SkipData(s, codes[0]);
        } else {
            // The space is reserved before the header is read, and the plug-in is told the offset
            // of its own part.
            if (const std::int32_t size = p->VertDataSize(); size != 0)
                p->SetVertDataOffset(triang.AddVertData(size));
            if (const std::int32_t size = p->FaceDataSize(); size != 0)
                p->SetFaceDataOffset(triang.AddFaceData(size));
            p->SetTriang(&triang);
            if (p->HeaderBits() != codes[0])
                throw HistIOX("HistIO", "Header size mismatch");
            p->SetHistory(&history);
            p->ReadHeader(s, verts, records, faces);
            // These sizes are compared after the header is read, since what it contains may decide
            // them. A difference would make the plug-in read another number of bits than were
            // written.
            if (p->VertBits() != codes[1])
                throw HistIOX("HistIO", "Vertex size mismatch");
            if (p->HistBits() != codes[2])
                throw HistIOX("HistIO", "History size mismatch");
            if (p->FaceBits() != codes[3]) throw HistIOX("HistIO", "Face size mismatch");
            if (p->FooterBits() != codes[4])
                throw HistIOX("HistIO", "Footer size mismatch");
        }
        s.ReadString(name, false);
    }
}

// Must visit the plug-ins in table order, as their data has no separators. The same holds for
// faces, records and footers below, each with its own code array.
void HistIO::ReadVertData(DuVert* vert) {
    for (std::int32_t i = 0; i < active_.Count(); ++i) {
        if (active_[i]) {
            active_[i]->ReadVert(*stream_, vert);
        } else {
            SkipData(*stream_, vertCodes_[i]);
        }
    }
}

void HistIO::ReadFaceData(DuFace* face) {
    for (std::int32_t i = 0; i < active_.Count(); ++i) {
        if (active_[i]) {
            active_[i]->ReadFace(*stream_, face);
        } else {
            SkipData(*stream_, faceCodes_[i]);
        }
    }
}

void HistIO::ReadHistData(HistRecord& record) {
    for (std::int32_t i = 0; i < active_.Count(); ++i) {
        if (active_[i]) {
            active_[i]->ReadHist(*stream_, record);
        } else {
            SkipData(*stream_, recordCodes_[i]);
        }
    }
}

// Runs once after the records. Without kFooters the block has no such data, and ReadMesh does not
// call this.
void HistIO::ReadFooters() {
    for (std::int32_t i = 0; i < active_.Count(); ++i) {
        if (active_[i]) {
            active_[i]->ReadFooter(*stream_);
        } else {
            SkipData(*stream_, footerCodes_[i]);
        }
    }
}

}  // namespace zeb
