// The compressed mesh body beside the peer mesh coder: encode and decode
// time of both on the closed meshes of the CGAL demo data (read from the
// installed package's archive), positions at 11 bits on the largest side
// for both. The size in bits per vertex is printed for information only:
// the body's format fixes it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include "bench/sidebyside.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfreader.h"

namespace {

const char* const kArchive = "/usr/share/doc/libcgal-demo/data.tar.gz";
const char* const kMeshes[] = {"elephant", "blobby", "camel", "cow", "mushroom", "knot1"};

struct Mesh {
    std::string name;
    std::vector<float> xyz;
    std::vector<std::int32_t> triples;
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
                std::fprintf(stderr, "%s left out: not closed\n", name);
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

std::vector<std::uint8_t> EncodeOurs(zeb::DuTrans& object) {
    zeb::DynArray<zeb::UMFPlugFactory*> factories;
    zeb::RegisterUMFPlugFactories(factories);
    zeb::MemBitStream stream;
    {
        zeb::RFOUMFPlug plug;
        plug.SetHook(&factories);
        plug.Setup(object, zeb::WriteOptions());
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
    state.SetLabel(mesh.name);
}

void MeshArgs(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < Meshes().size(); ++i) b->Arg(std::int64_t(i));
}

BENCHMARK(BM_OursEncode)->Apply(MeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerEncode)->Apply(MeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDecode)->Apply(MeshArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDecode)->Apply(MeshArgs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Mesh& mesh : Meshes()) {
        for (const char* step : {"encode ", "decode "}) {
            pairs.emplace_back(std::string("ours ") + step + mesh.name,
                               std::string("peer ") + step + mesh.name);
        }
    }
    return sidebyside::RunAndPrintRatios(argc, argv, pairs);
}
