#!/usr/bin/env python3
"""Tests of check-layering.py on a scratch copy of the source tree: the tree
as it stands passes, and each planted include that leaves the graph fails
with the file, the line and both targets named.

    check_layering_test.py --graph <build>/layering.txt --root <source>
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-layering.py")
ARGS = None


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="layering_")
        self.tree = os.path.join(self.scratch, "tree")
        # The sources and the README are all the check reads.
        def Ignored(folder, names):
            return [n for n in names
                    if n in ("build", ".git", "testdata") or n.startswith("build-")
                    or (os.path.isfile(os.path.join(folder, n))
                        and not n.endswith((".h", ".cpp", ".c", ".md")))]
        shutil.copytree(ARGS.root, self.tree, ignore=Ignored)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def Check(self, *extra):
        result = subprocess.run(
            [sys.executable, CHECK, "--graph", ARGS.graph, "--root", self.tree, *extra],
            capture_output=True, text=True)
        return result.returncode, result.stdout

    def Plant(self, path, include):
        with open(os.path.join(self.tree, path), "a", encoding="utf-8") as f:
            f.write(f'\n#include "{include}"\n')

    def test_TheTreePasses(self):
        code, out = self.Check("--readme")
        self.assertEqual(code, 0, out)

    def test_SceneIncludedFromModelFails(self):
        self.Plant("model/vector3d.h", "scene/worldscene.h")
        code, out = self.Check()
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"model/vector3d\.h:\d+: includes scene/worldscene\.h of "
                              r"target scene, which model does not depend on")

    def test_SceneIncludedFromAModelSourceFileFails(self):
        with open(os.path.join(self.tree, "model/planted.cpp"), "w") as f:
            f.write('#include "model/vector3d.h"\n#include "scene/worldimage.h"\n')
        code, out = self.Check()
        self.assertEqual(code, 1, out)
        self.assertIn("model/planted.cpp:2: includes scene/worldimage.h", out)

    def test_ATestDependencyIsForTestsOnly(self):
        # The constraints' tests build primitives; their code must not.
        self.Plant("scene/constraints/constraint_test.cpp", "model/primitives/primitive.h")
        self.assertEqual(self.Check()[0], 0)
        self.Plant("scene/constraints/constraint.cpp", "model/primitives/primitive.h")
        code, out = self.Check()
        self.assertEqual(code, 1, out)
        self.assertIn("scene/constraints/constraint.cpp", out)
        self.assertNotIn("constraint_test.cpp", out)

    def test_TestutilIsForTestsOnly(self):
        self.Plant("drawing/pixels.h", "testutil/testutil.h")
        code, out = self.Check()
        self.assertEqual(code, 1, out)
        self.assertIn("drawing/pixels.h", out)

    def test_ASubTargetIsNotItsParentFolder(self):
        # camera lives inside scene/ but does not depend on it.
        self.Plant("scene/camera/worldcamera.h", "scene/worldimage.h")
        code, out = self.Check()
        self.assertEqual(code, 1, out)
        self.assertIn("which camera does not depend on", out)

    def test_AStaleReadmeGraphFails(self):
        readme = os.path.join(self.tree, "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text.replace("| `scene` | `scene` |", "| `scenery` | `scene` |", 1))
        code, out = self.Check("--readme")
        self.assertEqual(code, 1, out)
        self.assertIn("README.md: the layering block differs", out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--graph", required=True)
    parser.add_argument("--root", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
