#!/usr/bin/env python3
"""Checks the third-party notices of an unpacked Windows folder against the
component list of its build tree and the sources the SDK kept.

  check_notices.py FOLDER COMPONENTS_JSON SDK RUNTIME_DIR[:RUNTIME_DIR...]

Every file of the folder but the notices belongs to a component, every DLL
to one of the source package it came from, and every file a component
names is in the folder; the notices name each component
with its version, licence, files and copyright lines; the licence texts and
Qt's attributions are there verbatim, as their source files hold them. Prints
one "ok:" or "FAIL:" line per check; exits 1 when one failed.
"""

import json
import os
import re
import subprocess
import sys

from checks import check, finish


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    folder, components_path, sdk = sys.argv[1:4]
    runtime_dirs = sys.argv[4].split(":")
    components = json.loads(read(components_path))["components"]
    notices = read(os.path.join(folder, "THIRD-PARTY-NOTICES.txt"))

    shipped = set()
    for root, _, names in os.walk(folder):
        for name in names:
            shipped.add(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    shipped.discard("THIRD-PARTY-NOTICES.txt")
    covered = {f for c in components for f in c["files"]}
    check("every shipped file belongs to a component", shipped <= covered,
          ", ".join(sorted(shipped - covered)))
    check("every file a component names is shipped", covered <= shipped,
          ", ".join(sorted(covered - shipped)))
    # The GCC run-time and mingw-w64's start-up code are in every PE file, so
    # each DLL must also belong to a component of the source package it came
    # from: Qt's build, the SDK's libcurl, or the Debian package that holds
    # it on this machine.
    with open(os.path.join(sdk, "third-party", "qt6-base", "dll-sources.txt"), encoding="utf-8") as f:
        qt_build = {line.split("\t", 1)[0] for line in f}
    for dll in sorted(f for f in shipped if f.endswith(".dll")):
        if ("plugins/" + dll if "/" in dll else "bin/" + dll) in qt_build:
            origin = "qt6-base"
        elif os.path.isfile(os.path.join(sdk, "bin", dll)):
            origin = "curl"
        else:
            found = [os.path.join(d, dll) for d in runtime_dirs if os.path.isfile(os.path.join(d, dll))]
            owner = subprocess.run(["dpkg", "-S", os.path.realpath(found[0])], capture_output=True,
                                   text=True).stdout.split(":")[0] if found else ""
            origin = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}", owner],
                                    capture_output=True, text=True).stdout if owner else "(none)"
        check(f"{dll} belongs to a component of {origin}, where it comes from",
              any(dll in c["files"] and c["source_package"] == origin for c in components))

    for c in components:
        missing = [line for line in c["copyright"] if line not in notices]
        header = (f"Version: {c['version'] or '(not stated)'}\nLicence: {c['license']}\n"
                  f"Source: Debian source package {c['source_package']} {c['source_version']}\n"
                  f"Files: {', '.join(c['files'])}\n")
        check(f"the notices name {c['name']} with its version, licence, source and files",
              header in notices)
        check(f"the notices hold the copyright lines of {c['name']} ({len(c['copyright'])})",
              c["copyright"] and not missing, "; ".join(missing[:3]))

    names = {c["name"] for c in components}
    for name in ("Qt", "curl", "GCC runtime (libgcc, libstdc++)", "mingw-w64 winpthreads",
                 "mingw-w64 CRT start-up code and run-time library"):
        check(f"a component {name}", name in names)

    third_party = os.path.join(sdk, "third-party")
    texts = {
        "LGPL-3.0": os.path.join(third_party, "qt6-base", "LICENSES", "LGPL-3.0-only.txt"),
        "GPL-3.0": os.path.join(third_party, "qt6-base", "LICENSES", "GPL-3.0-only.txt"),
        "curl's licence": os.path.join(third_party, "curl", "COPYING"),
    }
    for what, path in texts.items():
        check(f"the notices hold {what} as {os.path.relpath(path, sdk)} has it", read(path) in notices)

    exception = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION\n.*?requirements of the license of GCC\.\n",
                          notices, re.M | re.S)
    gcc_copyright = "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"
    check("the notices hold the whole GCC Runtime Library Exception, as the GCC package's "
          "copyright file has it",
          exception is not None and exception.group(0) in read(gcc_copyright))

    # Each of Qt's bundled parts: its attribution and licence files, verbatim.
    qt_tree = os.path.join(third_party, "qt6-base")
    parts = [c for c in components if c["source_package"] == "qt6-base" and c["name"] != "Qt"]
    check("Qt's bundled parts are listed (zlib, PCRE2, libpng, HarfBuzz, FreeType among them)",
          all(any(key in c["name"].lower() for c in parts)
              for key in ("zlib", "pcre2", "libpng", "harfbuzz", "freetype")),
          ", ".join(sorted(c["name"] for c in parts)))
    for root, _, files in os.walk(qt_tree):
        if "qt_attribution.json" not in files:
            continue
        data = json.loads(read(os.path.join(root, "qt_attribution.json")), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            if entry["Name"] not in {c["name"] for c in parts}:
                continue
            licences = list(entry.get("LicenseFiles", [])) + (
                [entry["LicenseFile"]] if "LicenseFile" in entry else [])
            for licence in licences:
                path = os.path.normpath(os.path.join(root, licence))
                check(f"the notices hold {entry['Name']}'s {licence} verbatim", read(path) in notices)

    finish("the notices")


if __name__ == "__main__":
    main()
