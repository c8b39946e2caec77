#!/usr/bin/env python3
"""Fails when a symbol of the framework core is defined again elsewhere.

The framework core (platform/talmo) is a shared library: the program, the
element framework, the image library, the controls and every module link
it, so that a process holds one application object, one set of progress
subscribers, one memory pool. A library or program that links the core's
code statically, or compiles one of its files again, holds a second copy of
its objects, which the rest of the process never sees.

    check-framework-copies.py --core libtalmo.so OBJECT...

lists every strong definition (code, data, read-only data, zero-filled
data) the core exports, and every symbol each OBJECT defines, global or
local (a hidden copy is local), and prints each core symbol that an OBJECT
defines too. A program's copy-relocated variables are the core's own
objects placed in the program, not copies. Weak definitions (inline functions, templates, vtables of
classes defined in headers) may be emitted in every object that uses them
and are not copies of the core's state. Exit status 1 when a copy is found.

    check-framework-copies.py --self-test

builds a small core, a library that links it and one that compiles the
core's file again, and checks that only the second is reported.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# Symbols the linker puts in every shared object.
LINKER_SYMBOLS = {
    "_init", "_fini", "__bss_start", "_edata", "_end", "__dso_handle",
    "__TMC_END__", "_DYNAMIC", "_GLOBAL_OFFSET_TABLE_", "__data_start",
    "data_start", "_IO_stdin_used", "_start", "main",
}
STRONG = set("TDBR")


def symbols(path, dynamic):
    """(name, type) of every symbol |path| defines."""
    args = ["nm", "--defined-only", "--no-demangle"]
    if dynamic:
        args.append("-D")
    out = subprocess.run(args + [path], capture_output=True, text=True)
    if out.returncode != 0:
        if "no symbols" in out.stderr:
            return []
        raise RuntimeError(f"nm {path}: {out.stderr.strip()}")
    found = []
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            found.append((parts[2], parts[1]))
    return found


def copy_relocated(path):
    """Names an executable holds by copy relocation: the linker's place for
    a shared library's variable the program refers to, which the library
    then uses too. One object, not a copy of its state."""
    out = subprocess.run(["readelf", "-rW", path], capture_output=True, text=True)
    names = set()
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[2].endswith("_COPY"):
            names.add(parts[4].split("@")[0])
    return names


def core_symbols(core):
    return {name for name, kind in symbols(core, dynamic=True)
            if kind in STRONG and name not in LINKER_SYMBOLS
            and not name.startswith("__asan") and not name.startswith("__ubsan")
            and not name.startswith("__sanitizer")}


def copies(core, objects):
    """{object: [core symbols it defines again]}."""
    owned = core_symbols(core)
    core_real = os.path.realpath(core)

    def again(path):
        defined = set()
        for dynamic in (False, True):
            defined |= {name for name, kind in symbols(path, dynamic)
                        if kind.upper() in STRONG}
        return path, sorted((owned & defined) - copy_relocated(path))

    paths = [p for p in objects
             if os.path.exists(p) and os.path.realpath(p) != core_real]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return {path: names for path, names in pool.map(again, paths) if names}


def report(found):
    for path, names in found.items():
        print(f"{path}: {len(names)} symbols of the framework core defined again, "
              f"as {', '.join(names[:5])}{' ...' if len(names) > 5 else ''}")
    return 1 if found else 0


def self_test():
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        print("self-test: no C++ compiler")
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        def write(name, text):
            path = os.path.join(scratch, name)
            with open(path, "w") as f:
                f.write(text)
            return path

        core_src = write("core.cpp", "namespace fw { int state = 7; int Read() { return state; } }\n")
        user_src = write("user.cpp",
                         "namespace fw { int Read(); }\n"
                         "inline int Twice() { return 2; }\n"
                         "int UseCore() { return fw::Read() + Twice(); }\n")
        core = os.path.join(scratch, "libcore.so")
        linked = os.path.join(scratch, "liblinked.so")
        copied = os.path.join(scratch, "libcopied.so")
        hidden = os.path.join(scratch, "libhidden.so")
        build = [
            [compiler, "-shared", "-fPIC", "-o", core, core_src],
            [compiler, "-shared", "-fPIC", "-o", linked, user_src, "-L" + scratch, "-lcore"],
            [compiler, "-shared", "-fPIC", "-o", copied, user_src, core_src],
            [compiler, "-shared", "-fPIC", "-fvisibility=hidden", "-o", hidden, core_src],
        ]
        for command in build:
            if subprocess.run(command).returncode != 0:
                print("self-test: cannot build", command[-1])
                return 1
        found = copies(core, [linked, copied, hidden, core])
        want = {copied, hidden}
        if set(found) != want:
            print(f"self-test: reported {sorted(found)}, want {sorted(want)}")
            return 1
        if "_ZN2fw5stateE" not in found[copied] or "_ZN2fw5stateE" not in found[hidden]:
            print("self-test: the copied state was not named")
            return 1
    print("self-test: a linked library passes; a copied and a hidden copy are found")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--core", help="the framework core's shared library")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("objects", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.core:
        parser.error("--core is needed")
    found = copies(args.core, args.objects)
    status = report(found)
    if status == 0:
        print(f"one framework core: {len(args.objects)} objects checked, no copy")
    return status


if __name__ == "__main__":
    sys.exit(main())
