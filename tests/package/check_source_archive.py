#!/usr/bin/env python3
"""Checks the source archive of the Windows release.

  check_source_archive.py ARCHIVE SOURCE_DIR COMPONENTS_JSON

It must hold, under one folder named after it, the Debian source packages
that tools/windows-sdk.sh names (qt_source, curl_source): each one's .dsc
and every file that .dsc lists, with the SHA-256 it gives, at the version
the release's components were built from; and the recipe as the source
tree has it. Its members come in sorted order with one time and owner, as a
reproducible archive has them. Prints one "ok:" or "FAIL:" line per check.
"""

import hashlib
import json
import os
import re
import sys
import tarfile

from checks import check, finish


def main():
    archive, source_dir, components_path = sys.argv[1:4]
    name = os.path.basename(archive).removesuffix(".tar.gz")
    with open(os.path.join(source_dir, "tools", "windows-sdk.sh"), encoding="utf-8") as f:
        recipe = f.read()
    packages = re.findall(r"^(?:qt|curl)_source=(\S+)$", recipe, re.M)
    check(f"the recipe names two source packages ({', '.join(packages)})", len(packages) == 2)
    with open(components_path, encoding="utf-8") as f:
        built = {c["source_package"]: c["source_version"] for c in json.load(f)["components"]}

    with tarfile.open(archive) as tar:
        members = tar.getmembers()
        data = {m.name: tar.extractfile(m).read() for m in members if m.isfile()}
    names = [m.name for m in members]
    check(f"every member is under {name}/", all(n.startswith(name + "/") for n in names))
    check("the members are in sorted order", names == sorted(names))
    check("every member has one time and is root's",
          len({m.mtime for m in members}) == 1 and all(m.uid == 0 and m.gid == 0 for m in members))

    for package in packages:
        dscs = [n for n in data if re.fullmatch(rf"{re.escape(name)}/debian/{re.escape(package)}_[^/]+\.dsc", n)]
        check(f"one .dsc of {package}", len(dscs) == 1, ", ".join(dscs))
        if len(dscs) != 1:
            continue
        dsc = data[dscs[0]].decode()
        version = re.search(r"^Version: (\S+)$", dsc, re.M).group(1)
        check(f"{package} {version} is the version the release's DLLs were built from "
              f"({built.get(package)})", built.get(package) == version)
        listed = re.search(r"^Checksums-Sha256:\n((?: .*\n)+)", dsc, re.M)
        check(f"{os.path.basename(dscs[0])} lists its files", listed is not None)
        for line in listed.group(1).splitlines() if listed else []:
            digest, size, file = line.split()
            member = f"{name}/debian/{file}"
            check(f"{file} is in the archive with the size and SHA-256 its .dsc gives",
                  member in data and len(data[member]) == int(size)
                  and hashlib.sha256(data[member]).hexdigest() == digest)

    for rel in ("tools/windows-sdk.sh", "cmake/mingw-w64-x86_64.cmake", "windows.sh"):
        with open(os.path.join(source_dir, rel), "rb") as f:
            check(f"launcher/{rel} is the source tree's", data.get(f"{name}/launcher/{rel}") == f.read())

    finish("the source archive")


if __name__ == "__main__":
    main()
