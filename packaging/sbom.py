#!/usr/bin/env python3
"""Writes the CycloneDX 1.5 JSON bill of materials of one package.

    sbom.py --package FILE --output FILE --name NAME --version VERSION
            --supplier NAME --copyright-file FILE
            [--staged DIR] [--components FILE]

The package is a Debian package (.deb), a zip (.zip) or an NSIS installer
(.exe); the files it holds are read from the package itself, or for an
installer, which only NSIS can unpack, from the folder that cpack staged for
it (--staged). Every file is listed with its SHA-256. The components in them:
the launcher, whose licence and copyright are those of its Debian copyright
file (a licence that SPDX does not list, such as "proprietary", as a
LicenseRef-), and the third-party components of --components (the Windows build's
list of what went into which shipped file, with licences and the Debian
source packages they were built from). A component found in a file says so
by an occurrence of that file's path. A Debian package's dependencies
(its Depends line) are listed as components with no occurrence, which the
launcher depends on: apt installs them, the package does not hold them.

The document is reproducible: its only time is SOURCE_DATE_EPOCH (left out
when that is not set), its serial number is derived from its content, and
every list is sorted.
"""

import argparse
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import urllib.parse
import uuid
import zipfile
from datetime import datetime, timezone

# The serial number is a name-based (version 5) UUID of the document's
# content in this namespace, the studio's own.
SERIAL_NAMESPACE = uuid.uuid5(uuid.NAMESPACE_URL, "https://www.orlenna.example/sbom")
LAUNCHER_REF = "component:orlenna-launcher"
# SPDX identifiers that a Debian copyright file may give as a licence's short
# name as they are; any other name becomes a LicenseRef-.
SPDX_SIMPLE_ID = re.compile(r"^[A-Za-z0-9.+-]+$")


class Fault(Exception):
    pass


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def deb_files(package):
    """Path -> SHA-256 of each regular file of a Debian package."""
    tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                               stdout=subprocess.PIPE).stdout
    files = {}
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as archive:
        for member in archive:
            if member.isfile():
                files[member.name.removeprefix("./")] = sha256(archive.extractfile(member).read())
            elif not member.isdir():
                raise Fault(f"{package}: {member.name} is neither a file nor a folder")
    return files


def zip_files(package):
    """Path -> SHA-256 of each file of a zip, relative to the one folder that
    holds them all (cpack's zip holds the folder a player unpacks), so that
    they read as an installer's files do."""
    files = {}
    with zipfile.ZipFile(package) as archive:
        for entry in archive.infolist():
            if not entry.is_dir():
                files[entry.filename] = sha256(archive.read(entry))
    tops = {path.split("/", 1)[0] for path in files}
    if len(tops) == 1 and all("/" in path for path in files):
        files = {path.split("/", 1)[1]: digest for path, digest in files.items()}
    return files


def staged_files(folder):
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            if os.path.islink(path) or not os.path.isfile(path):
                raise Fault(f"{path} is not a plain file")
            with open(path, "rb") as file:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = sha256(file.read())
    return files


def deb_field(package, field):
    return subprocess.run(["dpkg-deb", "--field", package, field], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def copyright_facts(path):
    """(copyright text, SPDX licence expression) of a Debian copyright file's
    first Files paragraph."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    holders = re.search(r"^Copyright: *(.*(?:\n [^\n]*)*)", text, re.MULTILINE)
    licence = re.search(r"^License: *(\S+)", text, re.MULTILINE)
    if not holders or not licence:
        raise Fault(f"{path} has no Copyright or License field")
    lines = [line.strip() for line in holders.group(1).split("\n") if line.strip()]
    name = licence.group(1)
    if name.lower() == "proprietary" or not SPDX_SIMPLE_ID.match(name):
        name = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)
    return "\n".join("Copyright " + line for line in lines), name


def licence_choice(expression):
    # A lone listed identifier as such, which the schema checks against
    # SPDX's list; anything else as an expression.
    if re.fullmatch(r"[A-Za-z0-9.-]+", expression) and not expression.startswith("LicenseRef-"):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def purl(kind, namespace, name, version=None, **qualifiers):
    text = f"pkg:{kind}/{namespace}/{urllib.parse.quote(name, safe='')}"
    if version:
        text += "@" + urllib.parse.quote(version, safe="")
    if qualifiers:
        text += "?" + "&".join(f"{key}={urllib.parse.quote(value, safe='')}"
                               for key, value in sorted(qualifiers.items()))
    return text


def occurrences(paths):
    return {"occurrences": [{"location": path} for path in sorted(paths)]}


def debian_dependencies(package):
    """Components for the packages of a Debian package's Depends line."""
    depends = deb_field(package, "Depends")
    architecture = deb_field(package, "Architecture")
    components = []
    for clause in filter(None, (part.strip() for part in depends.split(","))):
        for alternative in clause.split("|"):
            name = alternative.split()[0]
            component = {
                "bom-ref": f"debian:{name}",
                "type": "library",
                "name": name,
                "scope": "required",
                "description": f"Not in the package: apt installs it, as the package's "
                               f"Depends line asks ({clause}).",
                "properties": [{"name": "orlenna:debian:depends", "value": clause}],
            }
            # What this machine has of it: its architecture and the source
            # package it is built from. With more than one architecture
            # installed (libc6:i386 beside Wine), the package's own counts.
            query = subprocess.run(
                ["dpkg-query", "-W", "-f=${Architecture}\\t${source:Package}\\n", name],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            installed = dict(line.split("\t", 1) for line in query.stdout.splitlines()
                             if line.count("\t") == 1)
            arch = next((a for a in (architecture, "all") if a in installed), None)
            if query.returncode == 0 and arch:
                source = installed[arch]
                component["purl"] = purl("deb", "debian", name, arch=arch)
                component["pedigree"] = {"ancestors": [{
                    "type": "library", "name": source,
                    "purl": purl("deb", "debian", source, arch="source")}]}
            else:
                component["purl"] = purl("deb", "debian", name)
            components.append(component)
    return components


def third_party(path, files):
    """Components of the Windows build's components.json, each found in the
    shipped files it names."""
    with open(path, encoding="utf-8") as file:
        listed = json.load(file)["components"]
    components = []
    for entry in listed:
        missing = sorted(set(entry["files"]) - set(files))
        if missing:
            raise Fault(f"{path}: {entry['name']} is said to be in {', '.join(missing)}, "
                        "which the package does not hold")
        component = {
            "bom-ref": f"component:{entry['name']}",
            "type": "library",
            "name": entry["name"],
            "version": entry["version"],
            "licenses": licence_choice(entry["license"]),
            "copyright": "\n".join(entry.get("copyright", [])),
            "evidence": occurrences(entry["files"]),
            "pedigree": {"ancestors": [{
                "type": "library",
                "name": entry["source_package"],
                "version": entry["source_version"],
                "purl": purl("deb", "debian", entry["source_package"], entry["source_version"],
                             arch="source"),
            }]},
        }
        # Qt's attribution of a part may state no version or copyright.
        for key in ("version", "copyright"):
            if not component[key]:
                del component[key]
        components.append(component)
    return components


def document(args):
    package_name = os.path.basename(args.package)
    if package_name.endswith(".deb"):
        files = deb_files(args.package)
    elif package_name.endswith(".zip"):
        files = zip_files(args.package)
    elif args.staged:
        files = staged_files(args.staged)
    else:
        raise Fault(f"{package_name}: an installer's files are read from --staged")
    if not files:
        raise Fault(f"{package_name} holds no files")

    others = third_party(args.components, files) if args.components else []
    claimed = {path for component in others
               for path in (o["location"] for o in component["evidence"]["occurrences"])}
    copyright_text, licence = copyright_facts(args.copyright_file)
    executables = {path for path in files
                   if path.rsplit("/", 1)[-1] in (args.name, args.name + ".exe")}
    launcher = {
        "bom-ref": LAUNCHER_REF,
        "type": "application",
        "name": args.name,
        "version": args.version,
        "supplier": {"name": args.supplier},
        "copyright": copyright_text,
        "licenses": licence_choice(licence),
        # The launcher's own files: its executable, and every file that no
        # other component is in (icons, manual page, notices).
        "evidence": occurrences((set(files) - claimed) | executables),
    }
    dependencies = debian_dependencies(args.package) if package_name.endswith(".deb") else []
    if package_name.endswith(".deb"):
        launcher["purl"] = purl("deb", "orlenna-games", args.name, args.version,
                                arch=deb_field(args.package, "Architecture"))

    file_components = [{
        "bom-ref": f"file:{path}",
        "type": "file",
        "name": path,
        "hashes": [{"alg": "SHA-256", "content": digest}],
    } for path, digest in files.items()]

    with open(args.package, "rb") as file:
        package_digest = sha256(file.read())
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "component": {
                "bom-ref": "package",
                "type": "file",
                "name": package_name,
                "version": args.version,
                "supplier": {"name": args.supplier},
                "hashes": [{"alg": "SHA-256", "content": package_digest}],
            },
            "supplier": {"name": args.supplier},
        },
        "components": sorted([launcher] + others + dependencies + file_components,
                             key=lambda component: component["bom-ref"]),
        "dependencies": sorted([{
            "ref": LAUNCHER_REF,
            "dependsOn": sorted(c["bom-ref"] for c in others + dependencies),
        }] + [{"ref": c["bom-ref"]} for c in others + dependencies],
            key=lambda dependency: dependency["ref"]),
    }
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        bom["metadata"]["timestamp"] = datetime.fromtimestamp(int(epoch), timezone.utc) \
            .strftime("%Y-%m-%dT%H:%M:%SZ")
    body = json.dumps(bom, sort_keys=True, ensure_ascii=False).encode()
    bom["serialNumber"] = uuid.uuid5(SERIAL_NAMESPACE, sha256(body)).urn
    return bom


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("package", "output", "name", "version", "supplier", "copyright-file"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--staged")
    parser.add_argument("--components")
    args = parser.parse_args()
    try:
        bom = document(args)
    except (Fault, OSError, KeyError, ValueError, subprocess.CalledProcessError) as error:
        print(f"sbom.py: {error}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as file:
        json.dump(bom, file, indent=2, sort_keys=True, ensure_ascii=False)
        file.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
