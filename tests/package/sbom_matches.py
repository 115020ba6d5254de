#!/usr/bin/env python3
"""Checks a package's bill of materials against the package and its files:

    sbom_matches.py --sbom FILE --package FILE --root DIR --version VERSION
                    [--except PATH]... [--depends LINE] [--components FILE]

DIR holds the package's files as a player gets them (the unpacked package,
or the folder an installer filled; --except names files there that the
package does not hold, such as the uninstaller an installer writes). The
document must describe this package (its name and SHA-256), list exactly
DIR's files with their SHA-256, say of every file which component it holds,
and give the launcher the package's version. With --depends, the Debian
packages of that Depends line must be there as dependencies of the
launcher, found in no file; with --components, the third-party components
of the Windows build's list must be there, in the files it names, with its
versions, licences and source packages. Prints each mismatch; exits 1 on any.
"""

import argparse
import hashlib
import json
import os
import sys

faults = []


def expect(condition, message):
    if not condition:
        faults.append(message)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def tree_files(root, skipped):
    files = {}
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative not in skipped:
                files[relative] = digest(path)
    return files


def sha256_of(component):
    values = [h["content"] for h in component.get("hashes", []) if h["alg"] == "SHA-256"]
    return values[0] if len(values) == 1 else None


def locations(component):
    return {o["location"] for o in component.get("evidence", {}).get("occurrences", [])}


def licence_text(component):
    return " OR ".join(choice.get("expression") or choice["license"].get("id")
                       or choice["license"].get("name") for choice in component.get("licenses", []))


def main():
    parser = argparse.ArgumentParser()
    for option in ("sbom", "package", "root", "version"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--except", dest="skipped", action="append", default=[])
    parser.add_argument("--depends")
    parser.add_argument("--components")
    args = parser.parse_args()
    with open(args.sbom, encoding="utf-8") as file:
        bom = json.load(file)

    described = bom["metadata"]["component"]
    expect(described["name"] == os.path.basename(args.package),
           f"the document describes {described['name']}, not {os.path.basename(args.package)}")
    expect(sha256_of(described) == digest(args.package),
           f"the document's SHA-256 of the package, {sha256_of(described)}, is not the package's")

    components = bom["components"]
    listed = {c["name"]: sha256_of(c) for c in components if c["type"] == "file"}
    shipped = tree_files(args.root, set(args.skipped))
    for path in sorted(set(shipped) - set(listed)):
        faults.append(f"{path} is shipped but not listed")
    for path in sorted(set(listed) - set(shipped)):
        faults.append(f"{path} is listed but not shipped")
    for path in sorted(set(listed) & set(shipped)):
        expect(listed[path] == shipped[path],
               f"{path}: listed with SHA-256 {listed[path]}, shipped with {shipped[path]}")

    holders = [c for c in components if c["type"] != "file"]
    found = set().union(*(locations(c) for c in holders))
    for path in sorted(set(listed) - found):
        faults.append(f"{path}: no component is said to be in it")
    for path in sorted(found - set(listed)):
        faults.append(f"a component is said to be in {path}, which is not listed")

    launchers = [c for c in holders if c["type"] == "application"]
    expect(len(launchers) == 1, f"{len(launchers)} applications instead of the launcher alone")
    launcher = launchers[0] if launchers else {}
    expect(launcher.get("version") == args.version,
           f"the launcher's version is {launcher.get('version')}, not {args.version}")
    graph = {d["ref"]: set(d.get("dependsOn", [])) for d in bom.get("dependencies", [])}

    if args.depends is not None:
        wanted = {clause.split()[0] for clause in args.depends.split(", ")}
        dependencies = {c["name"]: c for c in holders if c["bom-ref"].startswith("debian:")}
        expect(set(dependencies) == wanted,
               f"the Debian dependencies are {sorted(dependencies)}, not {sorted(wanted)}")
        for name, component in sorted(dependencies.items()):
            expect(not locations(component), f"{name} is said to be in the package's files")
            expect(component["bom-ref"] in graph.get(launcher.get("bom-ref"), set()),
                   f"the launcher does not depend on {name}")

    if args.components is not None:
        with open(args.components, encoding="utf-8") as file:
            expected = json.load(file)["components"]
        by_name = {c["name"]: c for c in holders if c is not launcher}
        expect(set(by_name) == {e["name"] for e in expected},
               f"the third-party components are {sorted(by_name)}, "
               f"not {sorted(e['name'] for e in expected)}")
        for entry in expected:
            component = by_name.get(entry["name"])
            if component is None:
                continue
            expect(component.get("version", "") == entry["version"],
                   f"{entry['name']}: version {component.get('version')}, not {entry['version']}")
            expect(licence_text(component) == entry["license"],
                   f"{entry['name']}: licence {licence_text(component)}, not {entry['license']}")
            expect(locations(component) == set(entry["files"]),
                   f"{entry['name']}: in {sorted(locations(component))}, not {sorted(entry['files'])}")
            sources = [(a["name"], a.get("version"))
                       for a in component.get("pedigree", {}).get("ancestors", [])]
            expect(sources == [(entry["source_package"], entry["source_version"])],
                   f"{entry['name']}: built from {sources}, not "
                   f"{entry['source_package']} {entry['source_version']}")

    for fault in faults:
        print(f"  {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
