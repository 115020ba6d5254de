#!/usr/bin/env python3
"""Writes the source archive of the Windows release: what it was built from.

  <name>/debian/      Debian's source packages of Qt and curl as the SDK
                      recipe fetched them (.dsc, original and Debian tarballs)
  <name>/launcher/    the recipe (tools/windows-sdk.sh and the toolchain
                      file) and the build files that build and link against
                      them, from the launcher's source tree
  <name>/README.txt   what is where, and how the parts fit together

The archive is reproducible: members in sorted order, owned by root, with
the time SOURCE_DATE_EPOCH and modes 644 or 755, gzip without a name or
time. It also writes the list of its members, one a line.
"""

import argparse
import gzip
import hashlib
import io
import os
import sys
import tarfile

# The launcher's files that belong to the recipe or link against the SDK.
LAUNCHER_FILES = [
    "CMakeLists.txt",
    "cmake/LauncherWindows.cmake",
    "cmake/mingw-w64-x86_64.cmake",
    "packaging/CMakeLists.txt",
    "packaging/windows/deploy.cmake",
    "packaging/windows/windows.cmake",
    "src/CMakeLists.txt",
    "tools/setup.sh",
    "tools/windows-sdk.sh",
    "windows.sh",
]
RECIPE = ["tools/windows-sdk.sh", "cmake/mingw-w64-x86_64.cmake"]


def recipe_key(source_dir):
    digest = hashlib.sha256()
    for rel in RECIPE:
        with open(os.path.join(source_dir, rel), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def sdk_recipe_key(sdk):
    with open(os.path.join(sdk, "sdk-info.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("recipe "):
                return line.split()[1]
    sys.exit(f"{sdk}/sdk-info.txt names no recipe")


def readme(name, debian_files, product, version):
    lines = [
        f"Source of {product} {version} for Windows: the third-party parts",
        "",
        "debian/ holds the Debian 12 source packages that the release's Qt and libcurl",
        "DLLs were built from, as fetched from Debian's archive (.dsc, original and",
        "Debian tarballs; `dpkg-source -x <file>.dsc` unpacks one with Debian's",
        "patches applied):",
    ]
    lines += [f"  debian/{f}" for f in debian_files]
    lines += [
        "",
        "launcher/ holds the recipe that built them and the build files that link the",
        "launcher against them: launcher/tools/windows-sdk.sh fetches these packages,",
        "configures and builds them for x86_64-w64-mingw32 with",
        "launcher/cmake/mingw-w64-x86_64.cmake (the configure options are in the",
        "script); launcher/windows.sh, the CMake files and",
        "launcher/packaging/windows/deploy.cmake build the launcher against them and",
        "put the DLLs beside it.",
        "",
        "The GCC and mingw-w64 run-times are Debian 12's packages gcc-mingw-w64 and",
        "mingw-w64, from Debian's archive; THIRD-PARTY-NOTICES.txt in the release",
        "names their versions.",
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sdk", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--list", required=True, help="where to write the list of members")
    parser.add_argument("--product", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    if recipe_key(args.source_dir) != sdk_recipe_key(args.sdk):
        sys.exit(f"source archive: {args.sdk} was built by another recipe than the one in "
                 f"{args.source_dir} (tools/windows-sdk.sh, cmake/mingw-w64-x86_64.cmake)")
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("source archive: SOURCE_DATE_EPOCH is not set")
    name = os.path.basename(args.output)
    for suffix in (".tar.gz", ".tgz"):
        name = name.removesuffix(suffix)

    sources = os.path.join(args.sdk, "third-party", "sources")
    debian_files = sorted(os.listdir(sources))
    members = [(f"debian/{f}", os.path.join(sources, f)) for f in debian_files]
    members += [(f"launcher/{f}", os.path.join(args.source_dir, f)) for f in LAUNCHER_FILES]
    text = readme(name, debian_files, args.product, args.version).encode()
    members.append(("README.txt", text))
    members.sort()

    def info(path, size, executable):
        member = tarfile.TarInfo(f"{name}/{path}")
        member.size = size
        member.mtime = int(epoch)
        member.mode = 0o755 if executable else 0o644
        member.uid = member.gid = 0
        member.uname = member.gname = "root"
        return member

    partial = args.output + ".partial"
    with open(partial, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as zipped, \
            tarfile.open(fileobj=zipped, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for path, origin in members:
            if isinstance(origin, bytes):
                tar.addfile(info(path, len(origin), False), io.BytesIO(origin))
            else:
                with open(origin, "rb") as f:
                    tar.addfile(info(path, os.path.getsize(origin), os.access(origin, os.X_OK)), f)
    os.replace(partial, args.output)
    os.makedirs(os.path.dirname(os.path.abspath(args.list)), exist_ok=True)
    with open(args.list, "w", encoding="utf-8") as f:
        f.writelines(f"{name}/{path}\n" for path, _ in members)


if __name__ == "__main__":
    main()
