// The ASCII .cob reader.
#include "model/primitives/cobreader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/primitives/importedtopology.h"

namespace {

constexpr std::string_view kHeader = "Caligari V00.01A";

// Fewest bytes a file can spend on one item of a counted list, so that a
// count larger than the rest of the file divided by it cannot be real:
// "0 0 0" plus a separator, "0 0" plus a separator, a face line without
// blanks ("Faceverts0flags0mat0"), and "<0,0>".
constexpr std::size_t kMinVertexBytes = 6;
constexpr std::size_t kMinTextureVertexBytes = 4;
constexpr std::size_t kMinFaceBytes = 20;
constexpr std::size_t kMinCornerBytes = 5;

struct sCobError {
    std::string message;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cursor over the file's text with the matching rules of the format: a
// blank in a pattern matches any run of blanks (line ends included), other
// pattern characters match themselves, and numbers may be preceded by
// blanks. Every failure throws sCobError with the line number.
class TCobScanner {
  public:
    explicit TCobScanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Remaining() const { return text_.size() - pos_; }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    // The line from the cursor to its end (a line feed, a carriage return
    // with or without a line feed, or the end of the text), without the line
    // end; the cursor moves past it. False at the end of the text.
    bool ReadLine(std::string_view& line) {
        if (AtEnd()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        line = text_.substr(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return true;
    }
    void SkipLine() {
        std::string_view ignored;
        ReadLine(ignored);
    }
    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }

    // Matches |pattern| after any blanks.
    void Expect(const char* pattern) {
        SkipBlanks();
        const std::size_t start = pos_;
        for (const char* p = pattern; *p != '\0'; ++p) {
            if (*p == ' ') {
                SkipBlanks();
            } else if (pos_ < text_.size() && text_[pos_] == *p) {
                ++pos_;
            } else {
                pos_ = start;
                Fail(std::string("expected \"") + pattern + "\"");
            }
        }
    }

    // A decimal integer after any blanks; |what| names it in messages.
    long long ReadInteger(const char* what) {
        SkipBlanks();
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + text_.size();
        if (first < last && *first == '+') ++first;
        long long value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range)
            Fail(std::string(what) + " is out of range");
        if (ec != std::errc()) Fail(std::string("expected ") + what + " (an integer)");
        pos_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }

    // A count of items that take at least |itemBytes| each: at least 0 and
    // no more than the rest of the text can hold.
    std::uint32_t ReadCount(const char* what, std::size_t itemBytes) {
        const long long n = ReadInteger(what);
        if (n < 0) Fail(std::string(what) + " " + std::to_string(n) + " is negative");
        if (static_cast<unsigned long long>(n) > Remaining() / itemBytes) {
            Fail(std::string(what) + " " + std::to_string(n) +
                 " is more than the rest of the file holds");
        }
        return static_cast<std::uint32_t>(n);
    }

    // A finite single-precision number after any blanks.
    double ReadFloat() {
        SkipBlanks();
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + text_.size();
        if (first < last && *first == '+') ++first;
        float value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || !std::isfinite(value)) Fail("expected a finite number");
        pos_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }

    // |n| characters from the cursor, which must all lie on its line.
    std::string_view ReadCharacters(std::size_t n, const char* what) {
        if (n > Remaining()) Fail(std::string(what) + " runs past the end of the file");
        const std::string_view chars = text_.substr(pos_, n);
        if (chars.find_first_of("\r\n") != std::string_view::npos) {
            Fail(std::string(what) + " runs past the end of its line");
        }
        pos_ += n;
        return chars;
    }

    [[noreturn]] void Fail(const std::string& message) const {
        throw sCobError{"line " + std::to_string(LineNumber()) + ": " + message};
    }

  private:
    // The number of the line the cursor is on, counted from 1.
    std::uint32_t LineNumber() const {
        std::uint32_t line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n' ||
                (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
                ++line;
            }
        }
        return line;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The name, centre and axes lines of an object or a group (read, not used)
// and its transform.
TMatrix3D ReadCobFrame(TCobScanner& in) {
    in.Expect("Name");
    in.SkipLine();  // the name may hold anything up to the line end
    for (const char* line : {"center", "x axis", "y axis", "z axis"}) {
        in.Expect(line);
        for (int k = 0; k < 3; ++k) in.ReadFloat();
    }
    in.Expect("Transform");
    TMatrix3D m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = in.ReadFloat();
    }
    return m;
}

struct sCobCorner {
    std::uint32_t vertex;
    std::uint32_t textureVertex;
};

struct sCobFace {
    std::uint32_t firstCorner;
    std::uint32_t cornerCount;
    std::uint32_t material;
};

// An object chunk: its vertices, transformed by the group's and its own
// transform, and its faces, whose corners are checked against the object's
// vertices and texture vertices and then renumbered into the topology.
// |materialBase| is the number of materials read before the object.
void ReadCobObject(TCobScanner& in, TImportedPolyhedronTopology& topology,
                   std::uint32_t materialBase) {
    const TMatrix3D objectTransform = ReadCobFrame(in);
    const TMatrix3D m = topology.GetGroupTransform().Multiply(objectTransform);

    in.Expect("World Vertices");
    const std::uint32_t vertexCount = in.ReadCount("vertex count", kMinVertexBytes);
    std::vector<TVector3D> vertices;
    vertices.reserve(vertexCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        TVector3D p;
        p.x = in.ReadFloat();
        p.y = in.ReadFloat();
        p.z = in.ReadFloat();
        vertices.push_back(m.TransformPoint(p));
    }

    in.Expect("Texture Vertices");
    const std::uint32_t textureCount =
        in.ReadCount("texture vertex count", kMinTextureVertexBytes);
    std::vector<TVector2D> uvs;
    uvs.reserve(textureCount);
    for (std::uint32_t i = 0; i < textureCount; ++i) {
        const double u = in.ReadFloat();
        const double v = in.ReadFloat();
        uvs.emplace_back(u, 1.0 - v);
    }

    in.Expect("Faces");
    const std::uint32_t faceCount = in.ReadCount("face count", kMinFaceBytes);
    std::vector<sCobFace> faces;
    std::vector<sCobCorner> corners;
    faces.reserve(faceCount);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        in.Expect("Face verts");
        const std::uint32_t n = in.ReadCount("corner count", kMinCornerBytes);
        in.Expect("flags");
        in.ReadInteger("face flags");
        in.Expect("mat");
        const long long mat = in.ReadInteger("face material");
        if (mat < 0 || mat > INT32_MAX) {
            in.Fail("face material " + std::to_string(mat) + " is not a material number");
        }
        faces.push_back({static_cast<std::uint32_t>(corners.size()), n,
                         materialBase + static_cast<std::uint32_t>(mat)});
        for (std::uint32_t k = 0; k < n; ++k) {
            in.Expect("<");
            const long long vertex = in.ReadInteger("corner vertex");
            in.Expect(",");
            const long long texture = in.ReadInteger("corner texture vertex");
            in.Expect(">");
            if (vertex < 0 || vertex >= vertexCount) {
                in.Fail("corner vertex " + std::to_string(vertex) +
                        " is not one of the object's " + std::to_string(vertexCount) +
                        " vertices");
            }
            if (texture < 0 || texture >= textureCount) {
                in.Fail("corner texture vertex " + std::to_string(texture) +
                        " is not one of the object's " + std::to_string(textureCount) +
                        " texture vertices");
            }
            corners.push_back({static_cast<std::uint32_t>(vertex),
                               static_cast<std::uint32_t>(texture)});
        }
    }
    in.SkipBlanks();

    // Only a complete object joins the topology.
    const std::uint32_t vertexBase = topology.GetVertexCount();
    for (const TVector3D& p : vertices) topology.AppendVertex(p);
    for (const sCobFace& face : faces) {
        topology.AppendFace(face.cornerCount, face.material);
        for (std::uint32_t k = 0; k < face.cornerCount; ++k) {
            const sCobCorner& c = corners[face.firstCorner + k];
            topology.AppendCorner(vertexBase + c.vertex, uvs[c.textureVertex]);
        }
    }
}

// A material chunk: its number (materials are numbered by their order in the
// file instead), three lines of shading, and a texture line when the next
// line starts with 't'.
void ReadCobMaterial(TCobScanner& in, TImportedPolyhedronTopology& topology) {
    in.Expect("mat#");
    in.ReadInteger("material number");
    in.SkipLine();
    for (int k = 0; k < 3; ++k) in.SkipLine();
    if (in.Peek() != 't') {
        topology.AppendMaterial(nullptr);
        return;
    }
    in.Expect("texture:");
    const long long length = in.ReadInteger("texture name length");
    if (length < 0 || static_cast<unsigned long long>(length) > kCobMaxTextureName) {
        in.Fail("texture name length " + std::to_string(length) + " is outside 0 .. " +
                std::to_string(kCobMaxTextureName));
    }
    in.SkipBlanks();
    const std::string_view name =
        in.ReadCharacters(static_cast<std::size_t>(length), "texture name");
    const TRefString texture(std::string(name).c_str());
    topology.AppendMaterial(&texture);
    in.SkipLine();
}

// A group chunk: its transform replaces the group transform.
void ReadCobGroup(TCobScanner& in, TImportedPolyhedronTopology& topology) {
    topology.SetGroupTransform(ReadCobFrame(in));
    in.SkipBlanks();
}

// The kinds of chunk the scan stops at.
enum class eCobChunk { kObject, kMaterial, kGroup, kEnd };

// Reads lines up to the next header of an object, material or group chunk,
// or to the end line; every other line is skipped.
eCobChunk ReadCobChunkType(TCobScanner& in) {
    std::string_view line;
    while (in.ReadLine(line)) {
        if (StartsWith(line, "END ")) return eCobChunk::kEnd;
        if (StartsWith(line, "PolH")) return eCobChunk::kObject;
        if (StartsWith(line, "Mat1")) return eCobChunk::kMaterial;
        if (StartsWith(line, "Grou")) return eCobChunk::kGroup;
    }
    in.Fail("the file ends without its \"END \" line");
}

void ReadCobText(std::string_view text, TImportedPolyhedronTopology& topology) {
    TCobScanner in(text);
    std::string_view header;
    if (!in.ReadLine(header) || !StartsWith(header, kHeader)) {
        throw sCobError{"the first line does not start with \"" + std::string(kHeader) +
                        "\" (not an ASCII .cob file)"};
    }
    bool sawObject = false;
    for (;;) {
        switch (ReadCobChunkType(in)) {
            case eCobChunk::kObject:
                ReadCobObject(in, topology, topology.GetMaterialCount());
                sawObject = true;
                break;
            case eCobChunk::kMaterial:
                ReadCobMaterial(in, topology);
                break;
            case eCobChunk::kGroup:
                ReadCobGroup(in, topology);
                break;
            case eCobChunk::kEnd:
                if (!sawObject || topology.GetVertexCount() == 0) {
                    throw sCobError{"the file holds no polygon object"};
                }
                return;
        }
    }
}

// The whole file at |path| into |text|; only regular files are read.
void ReadRegularFile(const std::string& path, std::string& text) {
    // Without O_NONBLOCK, opening a pipe nobody writes to would wait for a
    // writer; the type test below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw sCobError{"cannot open \"" + path + "\": " + std::strerror(errno)};
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw sCobError{"\"" + path + "\" is not a regular file"};
    }
    if (static_cast<std::uint64_t>(info.st_size) > kCobMaxFileBytes) {
        throw sCobError{"\"" + path + "\" is larger than " +
                        std::to_string(kCobMaxFileBytes >> 20) + " MiB"};
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            throw sCobError{"cannot read \"" + path + "\": " + std::strerror(errno)};
        }
        if (got == 0) break;  // the file shrank while it was read
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
}

}  // namespace

bool ReadCobFile(const std::string& path, TImportedPolyhedronTopology& topology,
                 std::string& error) {
    try {
        std::string text;
        ReadRegularFile(path, text);
        ReadCobText(text, topology);
        return true;
    } catch (const sCobError& e) {
        error = e.message;
        return false;
    }
}
