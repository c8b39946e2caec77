#!/usr/bin/python3
"""Makes the .cob fixtures of the geometry reader tests and their expected
readings by an independent reader, assimp (Debian's assimp-utils).

Each fixture is an ASCII scene file written chunk by chunk; the Size field of
every chunk header is the byte length of the chunk's body, as real files
carry it (assimp skips chunks it does not know by that length). For every
fixture that assimp accepts, assimp exports the scene as Wavefront OBJ with
every node transform applied; the script turns that export into <name>.expected:

    faces <count>
    face <corner count>
    <x> <y> <z> <u> <v>        one line per corner, in assimp's corner order

assimp lists a face's corners in the opposite order of the file and keeps the
file's texture v as it is; the reader under test keeps the file's corner order
and flips v (1 - v, so that v runs downwards from the top of the image), so
the test compares corners reversed and v flipped. assimp groups the faces of
an object by material, so the test matches faces regardless of their order.
assimp's ASCII reader takes no texture from a material chunk: the texture
names are checked by the tests against the fixtures themselves.

Run from anywhere: /usr/bin/python3 model/primitives/testdata/cob/makefixtures.py
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ASSIMP = "/usr/bin/assimp"
HEADER = "Caligari V00.01ALH"


def chunk(kind, ident, parent, body, version="V0.08"):
    """One chunk: its header line with the body's byte length, then the body."""
    text = "".join(line + "\n" for line in body)
    return ("%s %s Id %d Parent %d Size %08d\n" % (kind, version, ident, parent, len(text))
            + text)


def axes(name):
    return ["Name " + name, "center 0 0 0", "x axis 1 0 0", "y axis 0 1 0",
            "z axis 0 0 1"]


def transform(rows):
    return ["Transform"] + [" ".join("%g" % x for x in row) for row in rows]


IDENTITY = [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]


def translation(x, y, z):
    return [(1, 0, 0, x), (0, 1, 0, y), (0, 0, 1, z), (0, 0, 0, 1)]


def polh(ident, parent, name, rows, vertices, texture_vertices, faces, tail=True):
    """|faces|: (material, [(vertex, texture vertex), ...])."""
    body = axes(name) + transform(rows)
    body.append("World Vertices %d" % len(vertices))
    body += ["%g %g %g" % v for v in vertices]
    body.append("Texture Vertices %d" % len(texture_vertices))
    body += ["%g %g" % t for t in texture_vertices]
    body.append("Faces %d" % len(faces))
    for material, corners in faces:
        body.append("Face verts %d flags 0 mat %d" % (len(corners), material))
        body.append("".join("<%d,%d> " % c for c in corners))
    if tail:
        body.append("DrawFlags 0")
    return chunk("PolH", ident, parent, body)


def mat1(ident, parent, number, texture=None):
    body = ["mat# %d" % number, "shader: phong  facet: auto32", "rgb 0.8,0.8,0.8",
            "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1"]
    if texture is not None:
        body.append("texture: %d%s" % (len(texture), texture))
        body.append("offset 0,0  repeats 1,1  flags 2")
    return chunk("Mat1", ident, parent, body, "V0.06")


def grou(ident, parent, name, rows):
    return chunk("Grou", ident, parent, axes(name) + transform(rows), "V0.00")


def foreign(kind, ident, parent, body):
    return chunk(kind, ident, parent, body, "V0.01")


END = "END  V1.00 Id 0 Parent 0 Size       0\n"

# A unit cube: 8 vertices, 6 quadrilaterals, 4 texture vertices per face.
CUBE_V = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
          (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
CUBE_T = [(0, 0), (1, 0), (1, 1), (0, 1)]
CUBE_F = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6],
          [3, 0, 4, 7]]
# A tetrahedron of 4 vertices with texture vertices off the corners.
TET_V = [(0, 0, 0), (2, 0, 0), (0, 2, 0), (0, 0, 2)]
TET_T = [(0.25, 0.75), (0.5, 0.125), (1, 0.5)]
TET_F = [[0, 2, 1], [0, 1, 3], [1, 2, 3], [2, 0, 3]]


def cube_faces(material_of):
    return [(material_of(i), [(v, k) for k, v in enumerate(f)])
            for i, f in enumerate(CUBE_F)]


def tet_faces(material_of):
    return [(material_of(i), [(v, (i + k) % 3) for k, v in enumerate(f)])
            for i, f in enumerate(TET_F)]


def header(pad=True, newline="\n"):
    text = HEADER
    if pad:
        text += " " * (32 - len(HEADER) - len(newline))
    return text + newline


FIXTURES = {}

# One object moved +5 along x, one plain material.
FIXTURES["single"] = (header() + polh(1, 0, "Tetra", translation(5, 0, 0), TET_V, TET_T,
                                      tet_faces(lambda i: 0))
                      + mat1(2, 1, 0) + END)

# The same file with DOS line ends.
FIXTURES["crlf"] = FIXTURES["single"].replace("\n", "\r\n")
FIXTURES["crlf"] = header(newline="\r\n") + FIXTURES["crlf"].split("\r\n", 1)[1]

# A group turned a quarter turn about z and raised by 1; its object is moved
# +5 along x, so the order of the two transforms shows; a textured material.
GROUP = [(0, -1, 0, 0), (1, 0, 0, 0), (0, 0, 1, 1), (0, 0, 0, 1)]
FIXTURES["group"] = (header() + grou(1, 0, "Group", GROUP)
                     + polh(2, 1, "Cube", translation(5, 0, 0), CUBE_V, CUBE_T,
                            cube_faces(lambda i: 0))
                     + mat1(3, 2, 0, "brick.jpg") + END)

# Two objects (8 and 4 vertices), materials with and without a texture, and
# chunks of other kinds between and inside them, one of them holding lines
# that look like the object chunk's own.
FIXTURES["twoobjects"] = (
    header()
    + foreign("Unit", 9, 0, ["Units 2"])
    + polh(1, 0, "Cube", IDENTITY, CUBE_V, CUBE_T, cube_faces(lambda i: i % 2))
    + foreign("ObRQ", 10, 1, ["Object Radiosity Quality: 0",
                              "Object Radiosity Max Area: 0"])
    + mat1(2, 1, 0, "wall one.jpg")
    + mat1(3, 1, 1)
    + foreign("ShBx", 11, 3, ["Shader class: color", "Faces 3", "World Vertices 99",
                              "Texture Vertices 2", "Transform"])
    + polh(4, 0, "Tetra", translation(0, 3, 0), TET_V, TET_T,
           tet_faces(lambda i: 0 if i < 2 else 1))
    + mat1(5, 4, 0)
    + mat1(6, 4, 1, "roof.png")
    + END)

# Files assimp does not read the same way (the reader under test takes them
# as they are described; see the tests).
EXTRA = {
    # The header line without its padding.
    "shortheader": header(pad=False) + FIXTURES["single"].split("\n", 1)[1],
}


def assimp_expected(path):
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, "out.obj")
        subprocess.run([ASSIMP, "export", path, obj], check=True, capture_output=True)
        positions, uvs, faces = [], [], []
        with open(obj) as f:
            for line in f:
                words = line.split()
                if not words:
                    continue
                if words[0] == "v":
                    positions.append([float(x) for x in words[1:4]])
                elif words[0] == "vt":
                    uvs.append([float(x) for x in words[1:3]])
                elif words[0] == "f":
                    corners = []
                    for c in words[1:]:
                        vi, ti = c.split("/")[:2]
                        corners.append(positions[int(vi) - 1] + uvs[int(ti) - 1])
                    faces.append(corners)
    out = ["faces %d" % len(faces)]
    for corners in faces:
        out.append("face %d" % len(corners))
        out += [" ".join("%.6f" % x for x in c) for c in corners]
    return "\n".join(out) + "\n"


def main():
    for name, text in list(FIXTURES.items()) + list(EXTRA.items()):
        with open(os.path.join(HERE, name + ".cob"), "w", newline="") as f:
            f.write(text)
    for name in FIXTURES:
        expected = assimp_expected(os.path.join(HERE, name + ".cob"))
        with open(os.path.join(HERE, name + ".expected"), "w") as f:
            f.write(expected)


if __name__ == "__main__":
    main()
