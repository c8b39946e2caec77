// The compressed mesh body beside the peer mesh coder: encode and decode
// time of both on the closed meshes of the CGAL demo data (read from the
// installed package's archive), positions at 11 bits for both (see
// OursOptions; the start-up lines show the largest error of each against
// the largest side). Bits per vertex of both are printed beside the times.
//
// Before the timings, every mesh goes through the export bridge as the
// export walk hands it over (one polygon per triangle) and a table shows
// the source's and the bridge's vertex and face counts, whether the result
// is closed and the faces lost; BM_BridgeCleanUp times that clean-up, and
// the last lines give its time per triangle on each mesh against the
// smallest.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include "bench/sidebyside.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/zdv/zdvbridge.h"

namespace {

const char* const kArchive = "/usr/share/doc/libcgal-demo/data.tar.gz";
const char* const kMeshes[] = {"hand",
                               "fandisk",
                               "homer",
                               "bull",
                               "camel",
                               "refined_elephant",
                               "ChineseDragon-10kv",
                               "bunny00"};

struct Mesh {
    std::string name;
    std::vector<float> xyz;
    std::vector<std::int32_t> triples;
    // Null for a mesh that is not closed: the body stores closed ones only.
    std::unique_ptr<zeb::DuTrans> object;
    std::unique_ptr<draco::Mesh> peer;
};

// Vertices and triangles of an OFF file; false when it has other faces.
bool ReadOff(const std::string& path, Mesh& mesh) {
    std::ifstream in(path);
    std::string magic;
    long nv = 0, nf = 0, ne = 0;
    if (!(in >> magic >> nv >> nf >> ne) || magic != "OFF") return false;
    mesh.xyz.resize(std::size_t(3 * nv));
    for (float& v : mesh.xyz) in >> v;
    for (long f = 0; f < nf; ++f) {
        int n = 0;
        in >> n;
        if (n != 3) return false;
        for (int k = 0; k < 3; ++k) {
            std::int32_t v = 0;
            in >> v;
            mesh.triples.push_back(v);
        }
    }
    return bool(in);
}

// Every edge paired both ways: the body stores closed meshes only.
bool IsClosed(zeb::DuTriang& triang) {
    for (zeb::DuFace* f = triang.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            if (!triang.LeadsBack(f->At(k))) return false;
        }
    }
    return true;
}

std::vector<Mesh>& Meshes() {
    static std::vector<Mesh> meshes = [] {
        std::vector<Mesh> out;
        const std::string dir = "/tmp/umf_bench_meshes";
        for (const char* name : kMeshes) {
            const std::string member = std::string("data/meshes/") + name + ".off";
            const std::string command = "mkdir -p " + dir + " && tar xzf " + kArchive +
                                        " -C " + dir + " " + member + " 2>/dev/null";
            if (std::system(command.c_str()) != 0) continue;
            Mesh mesh;
            mesh.name = name;
            if (!ReadOff(dir + "/" + member, mesh)) continue;
            mesh.object = std::make_unique<zeb::DuTrans>();
            for (std::size_t i = 0; i < mesh.xyz.size(); i += 3) {
                mesh.object->coords.Append(
                    zeb::FVector{mesh.xyz[i], mesh.xyz[i + 1], mesh.xyz[i + 2]});
            }
            zeb::DynArray<std::int32_t> triples;
            for (std::int32_t v : mesh.triples) triples.Append(v);
            auto* triang = new zeb::DuTriang(0, 0, 1000);
            triang->SetNoConnectivity(false);
            mesh.object->Triangulate(triples, triang);
            if (!mesh.object->Triang() || !IsClosed(*mesh.object->Triang())) {
                std::fprintf(stderr, "%s: not closed, timed through the bridge only\n",
                             name);
                mesh.object.reset();
                out.push_back(std::move(mesh));
                continue;
            }
            mesh.peer = std::make_unique<draco::Mesh>();
            const auto nv = std::uint32_t(mesh.xyz.size() / 3);
            mesh.peer->set_num_points(nv);
            draco::GeometryAttribute position;
            position.Init(draco::GeometryAttribute::POSITION, nullptr, 3,
                          draco::DT_FLOAT32, false, sizeof(float) * 3, 0);
            const int id = mesh.peer->AddAttribute(position, true, nv);
            for (std::uint32_t i = 0; i < nv; ++i) {
                mesh.peer->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i),
                                                            &mesh.xyz[3 * i]);
            }
            for (std::size_t f = 0; f < mesh.triples.size(); f += 3) {
                draco::Mesh::Face face;
                for (int k = 0; k < 3; ++k) {
                    face[std::size_t(k)] =
                        draco::PointIndex(std::uint32_t(mesh.triples[f + k]));
                }
                mesh.peer->AddFace(face);
            }
            out.push_back(std::move(mesh));
        }
        return out;
    }();
    return meshes;
}

// Precision 11: the largest side gets 12 bits and every other side the
// bits its length needs for a step of the largest side / 2048, so that no
// axis has a step coarser than the peer's at 11 bits (which quantises every
// axis over the largest side). At the default 10 the smaller sides get
// steps up to the largest side / 1024.
zeb::WriteOptions OursOptions() {
    zeb::WriteOptions options;
    options.coordinatePrecision = 11;
    return options;
}

std::vector<std::uint8_t> EncodeOurs(zeb::DuTrans& object) {
    zeb::DynArray<zeb::UMFPlugFactory*> factories;
    zeb::RegisterUMFPlugFactories(factories);
    zeb::MemBitStream stream;
    {
        zeb::RFOUMFPlug plug;
        plug.SetHook(&factories);
        plug.Setup(object, OursOptions());
        stream.Reset(zeb::BitStream::kWriting);
        plug.WriteBody(stream, nullptr);
    }
    zeb::DeleteUMFPlugFactories(factories);
    const auto* data = stream.buffer.data;
    return std::vector<std::uint8_t>(data, data + (stream.buffer.position + 7) / 8);
}

std::unique_ptr<zeb::DuTrans> DecodeOurs(const std::vector<std::uint8_t>& bytes) {
    zeb::MemBitStream stream(std::int32_t(bytes.size()) + 1);
    stream.Reset(zeb::BitStream::kReading);
    stream.AppendBytes(bytes.data(), std::int32_t(bytes.size()));
    stream.limit = stream.buffer.end;
    zeb::RFIUMFPlugImpl plug;
    plug.ReadBody(stream);
    return plug.TakeDuTrans(true);
}

draco::EncoderBuffer EncodePeer(const draco::Mesh& mesh) {
    draco::Encoder encoder;
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 11);
    draco::EncoderBuffer buffer;
    if (!encoder.EncodeMeshToBuffer(mesh, &buffer).ok()) std::abort();
    return buffer;
}

// The mesh's triangles handed to a new bridge, one polygon each.
std::unique_ptr<TZdvMeshBridge> Bridge(const Mesh& mesh) {
    auto bridge = std::make_unique<TZdvMeshBridge>();
    const double normal[3] = {0, 0, 0};
    for (std::size_t f = 0; f < mesh.triples.size(); f += 3) {
        double points[9];
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t c = 0; c < 3; ++c)
                points[3 * k + c] = mesh.xyz[3 * std::size_t(mesh.triples[f + k]) + c];
        }
        bridge->AddPolygon(3, normal, points, nullptr, nullptr);
    }
    return bridge;
}

// Quiets the library log (the weld's statistics) while alive.
struct QuietLog {
    QuietLog() {
        std::fflush(stderr);
        saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietLog() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    int saved;
};

void PrintBridgeTable() {
    std::printf("%-20s %9s %9s %9s %9s %7s %6s\n", "through the bridge", "src verts",
                "verts", "src faces", "faces", "closed", "lost");
    for (const Mesh& mesh : Meshes()) {
        auto bridge = Bridge(mesh);
        {
            QuietLog quiet;
            bridge->CleanUp();
        }
        zeb::DuTriang& t = *bridge->Mesh()->Triang();
        const auto faces = std::int32_t(mesh.triples.size() / 3);
        std::printf("%-20s %9zu %9d %9d %9d %7s %6d\n", mesh.name.c_str(),
                    mesh.xyz.size() / 3, t.VertCount(), faces, t.FaceCount(),
                    IsClosed(t) ? "yes" : "no", std::max(0, faces - t.FaceCount()));
    }
}

// The largest error of a decoded position against the source's nearest
// position, over the largest side, for each side's decoder output: tells
// that both sides quantise to the same step.
double LargestError(const std::vector<float>& source, const std::vector<float>& decoded) {
    // Exact positions are distinct: match each decoded one by a grid of
    // cells one step wide, looked up around.
    float lo[3] = {source[0], source[1], source[2]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (std::size_t i = 0; i < source.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], source[i]);
        hi[i % 3] = std::max(hi[i % 3], source[i]);
    }
    const double side = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const double cell = side / 1024;
    const auto key = [&](const float* p) {
        return std::array<std::int64_t, 3>{
            std::int64_t(std::floor((p[0] - lo[0]) / cell)),
            std::int64_t(std::floor((p[1] - lo[1]) / cell)),
            std::int64_t(std::floor((p[2] - lo[2]) / cell))};
    };
    std::map<std::array<std::int64_t, 3>, std::vector<std::size_t>> grid;
    for (std::size_t i = 0; i < source.size(); i += 3) grid[key(&source[i])].push_back(i);
    double worst = 0;
    for (std::size_t i = 0; i < decoded.size(); i += 3) {
        const auto k = key(&decoded[i]);
        double best = 1e300;
        for (std::int64_t a = -1; a <= 1; ++a)
            for (std::int64_t b = -1; b <= 1; ++b)
                for (std::int64_t c = -1; c <= 1; ++c) {
                    const auto it = grid.find({k[0] + a, k[1] + b, k[2] + c});
                    if (it == grid.end()) continue;
                    for (std::size_t j : it->second) {
                        double e = 0;
                        for (std::size_t x = 0; x < 3; ++x)
                            e = std::max(
                                e, double(std::fabs(decoded[i + x] - source[j + x])));
                        best = std::min(best, e);
                    }
                }
        worst = std::max(worst, best);
    }
    return worst / side;
}

void PrintPrecision() {
    std::printf(
        "\n%-20s %14s %14s   (largest error per axis / largest side; 11 bits: "
        "half a step is %.3g)\n",
        "precision", "ours", "peer", 0.5 / 2047);
    for (Mesh& mesh : Meshes()) {
        if (!mesh.object) continue;
        const std::vector<std::uint8_t> bytes = EncodeOurs(*mesh.object);
        auto ours = DecodeOurs(bytes);
        std::vector<float> mine;
        for (const zeb::FVector& p : ours->coords)
            mine.insert(mine.end(), {p.x, p.y, p.z});
        draco::EncoderBuffer encoded = EncodePeer(*mesh.peer);
        draco::DecoderBuffer buffer;
        buffer.Init(encoded.data(), encoded.size());
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok()) std::abort();
        const draco::PointAttribute* position =
            decoded.value()->GetNamedAttribute(draco::GeometryAttribute::POSITION);
        std::vector<float> theirs;
        for (draco::PointIndex i(0); i < decoded.value()->num_points(); ++i) {
            float p[3];
            position->GetMappedValue(i, p);
            theirs.insert(theirs.end(), {p[0], p[1], p[2]});
        }
        std::printf("%-20s %14.3g %14.3g\n", mesh.name.c_str(),
                    LargestError(mesh.xyz, mine), LargestError(mesh.xyz, theirs));
    }
    std::printf("\n");
}

void BM_OursEncode(benchmark::State& state) {
    Mesh& mesh = Meshes()[std::size_t(state.range(0))];
    std::size_t bytes = 0;
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) bytes = EncodeOurs(*mesh.object).size();
    sidebyside::Record("ours encode " + mesh.name, state,
                       sidebyside::SecondsSince(start));
    state.counters["bits/vertex"] = 8.0 * double(bytes) / double(mesh.xyz.size() / 3);
    state.SetLabel(mesh.name);
}

void BM_PeerEncode(benchmark::State& state) {
    Mesh& mesh = Meshes()[std::size_t(state.range(0))];
    std::size_t bytes = 0;
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) bytes = EncodePeer(*mesh.peer).size();
    sidebyside::Record("peer encode " + mesh.name, state,
                       sidebyside::SecondsSince(start));
    state.counters["bits/vertex"] = 8.0 * double(bytes) / double(mesh.xyz.size() / 3);
    state.SetLabel(mesh.name);
}

void BM_OursDecode(benchmark::State& state) {
    Mesh& mesh = Meshes()[std::size_t(state.range(0))];
    const std::vector<std::uint8_t> bytes = EncodeOurs(*mesh.object);
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeOurs(bytes));
    sidebyside::Record("ours decode " + mesh.name, state,
                       sidebyside::SecondsSince(start));
    state.counters["bits/vertex"] =
        8.0 * double(bytes.size()) / double(mesh.xyz.size() / 3);
    state.SetLabel(mesh.name);
}

void BM_PeerDecode(benchmark::State& state) {
    Mesh& mesh = Meshes()[std::size_t(state.range(0))];
    const draco::EncoderBuffer encoded = EncodePeer(*mesh.peer);
    const auto start = sidebyside::ThreadClock::now();
    for (auto _ : state) {
        draco::DecoderBuffer buffer;
        buffer.Init(encoded.data(), encoded.size());
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok()) std::abort();
        benchmark::DoNotOptimize(decoded.value());
    }
    sidebyside::Record("peer decode " + mesh.name, state,
                       sidebyside::SecondsSince(start));
    state.counters["bits/vertex"] =
        8.0 * double(encoded.size()) / double(mesh.xyz.size() / 3);
    state.SetLabel(mesh.name);
}

// Seconds per triangle of the bridge's clean-up, every repetition's, by
// mesh.
std::map<std::string, std::vector<double>>& CleanUpTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

void BM_BridgeCleanUp(benchmark::State& state) {
    const Mesh& mesh = Meshes()[std::size_t(state.range(0))];
    double seconds = 0;
    QuietLog quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto bridge = Bridge(mesh);
        state.ResumeTiming();
        const auto start = sidebyside::ThreadClock::now();
        bridge->CleanUp();
        seconds += sidebyside::SecondsSince(start);
        state.PauseTiming();
        bridge.reset();
        state.ResumeTiming();
    }
    const double triangles = double(mesh.triples.size() / 3);
    CleanUpTimes()[mesh.name].push_back(seconds / double(state.iterations()) / triangles);
    state.counters["us/triangle"] =
        1e6 * seconds / double(state.iterations()) / triangles;
    state.SetLabel(mesh.name);
}

void ClosedMeshArgs(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < Meshes().size(); ++i) {
        if (Meshes()[i].object) b->Arg(std::int64_t(i));
    }
}

void MeshArgs(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < Meshes().size(); ++i) b->Arg(std::int64_t(i));
}

BENCHMARK(BM_OursEncode)->Apply(ClosedMeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerEncode)->Apply(ClosedMeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDecode)->Apply(ClosedMeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDecode)->Apply(ClosedMeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeCleanUp)->Apply(MeshArgs)->Unit(benchmark::kMillisecond);

}  // namespace

// With UMF_BENCH_WRITE set to a folder, each closed mesh's encoded body
// goes to <name>.umf there and its decoded positions and triangles to
// <name>.txt, so that two builds' outputs can be compared byte for byte.
void WriteOutputs(const std::string& folder) {
    for (const Mesh& mesh : Meshes()) {
        if (!mesh.object) continue;
        const std::vector<std::uint8_t> bytes = EncodeOurs(*mesh.object);
        std::ofstream(folder + "/" + mesh.name + ".umf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   std::streamsize(bytes.size()));
        const auto decoded = DecodeOurs(bytes);
        std::ofstream text(folder + "/" + mesh.name + ".txt");
        for (const zeb::FVector& p : decoded->coords)
            text << p.x << ' ' << p.y << ' ' << p.z << '\n';
        for (const zeb::DuFace* f = decoded->Triang()->Faces(); f; f = f->next) {
            text << f->vert[0]->index << ' ' << f->vert[1]->index << ' '
                 << f->vert[2]->index << '\n';
        }
    }
}

int main(int argc, char** argv) {
    if (const char* folder = std::getenv("UMF_BENCH_WRITE")) {
        WriteOutputs(folder);
        return 0;
    }
    PrintBridgeTable();
    PrintPrecision();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Mesh& mesh : Meshes()) {
        if (!mesh.object) continue;
        for (const char* step : {"encode ", "decode "}) {
            pairs.emplace_back(std::string("ours ") + step + mesh.name,
                               std::string("peer ") + step + mesh.name);
        }
    }
    const int status = sidebyside::RunAndPrintRatios(argc, argv, pairs);
    if (status != 0 || CleanUpTimes().empty()) return status;
    // Per triangle against the smallest mesh's time per triangle.
    const Mesh* smallest = nullptr;
    for (const Mesh& mesh : Meshes()) {
        if (CleanUpTimes().count(mesh.name) &&
            (!smallest || mesh.triples.size() < smallest->triples.size()))
            smallest = &mesh;
    }
    const double base = sidebyside::Median(CleanUpTimes()[smallest->name]);
    std::printf("\n%-28s %10s %12s %10s\n", "bridge clean-up", "triangles", "us/triangle",
                "vs smallest");
    for (const Mesh& mesh : Meshes()) {
        const auto it = CleanUpTimes().find(mesh.name);
        if (it == CleanUpTimes().end()) continue;
        const double t = sidebyside::Median(it->second);
        std::printf("%-28s %10zu %12.3f %10.3f\n", mesh.name.c_str(),
                    mesh.triples.size() / 3, 1e6 * t, t / base);
    }
    return 0;
}
