#!/usr/bin/env python3
"""The third-party notices and the component list of the Windows folder.

Run at install time, once the folder holds the executable, its plugins and
the DLLs they load (deploy.cmake). Every DLL and executable of the folder is
traced to where it came from:

  - the SDK's Qt build: which of Qt's sources and bundled parts went into
    each DLL comes from the SDK's third-party/qt6-base/dll-sources.txt;
  - the SDK's libcurl;
  - a Debian package of the machine (the mingw-w64 run-times), found with
    dpkg.

Writes THIRD-PARTY-NOTICES.txt into the folder and components.json where
asked. Each notice and licence text is copied verbatim from the files the
SDK kept of Debian's source packages (debian/copyright, Qt's
qt_attribution.json and the licence files they name, Qt's LICENSES/) and
from the mingw-w64 packages' copyright files. A PE file that no component
accounts for stops it with an error, so a DLL that the deployment picks up
anew cannot ship without its notice.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import textwrap

QT_SOURCE = "qt6-base"
CURL_SOURCE = "curl"
NOTICES_NAME = "THIRD-PARTY-NOTICES.txt"
RULE = "=" * 78


class Failure(Exception):
    pass


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def upstream_version(debian_version):
    """6.4.2 of 6.4.2+dfsg-10, 7.88.1 of 7.88.1-10+deb12u15."""
    version = debian_version.split(":", 1)[-1]
    version = version.rsplit("-", 1)[0] if "-" in version else version
    return re.sub(r"[+~](dfsg|ds).*$", "", version)


# --- Debian copyright files (machine-readable format 1.0) ---

def dep5_paragraphs(text):
    """The paragraphs of a copyright file: (fields, verbatim text) each."""
    result = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        result.append((fields, block))
    return result


def dep5_patterns(fields):
    return fields.get("Files", "").split()


def dep5_match(pattern, path):
    # Only * and ? are wildcards there, and both match "/".
    regex = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern)
    return re.fullmatch(regex, path) is not None


def dep5_stanza_of(stanzas, path):
    """The Files paragraph that governs path: the last one that matches."""
    found = None
    for stanza in stanzas:
        if any(dep5_match(p, path) for p in dep5_patterns(stanza[0])):
            found = stanza
    return found


def dep5_copyright_lines(fields):
    lines = [line.strip() for line in fields.get("Copyright", "").split("\n")]
    return [line for line in lines if line and line != "."]


def dep5_licence_name(fields):
    return fields.get("License", "").split("\n", 1)[0].strip()


class CopyrightFile:
    def __init__(self, path):
        self.path = path
        paragraphs = dep5_paragraphs(read_text(path))
        self.stanzas = [p for p in paragraphs if "Files" in p[0]]
        # Stand-alone licence paragraphs: the full text of a licence that
        # Files paragraphs name only.
        self.licences = {dep5_licence_name(f): block for f, block in paragraphs
                         if "Files" not in f and "License" in f and "\n" in f["License"]}

    def stanzas_for(self, paths):
        found = {}
        for path in paths:
            stanza = dep5_stanza_of(self.stanzas, path)
            if stanza is not None:
                found[stanza[1]] = stanza
        # In the file's own order.
        return [s for s in self.stanzas if s[1] in found]

    def licence_paragraphs_for(self, stanzas):
        names = set()
        for fields, _ in stanzas:
            if "\n" not in fields.get("License", ""):
                for name in re.split(r"\s+(?:or|and|with)\s+|[(),]", dep5_licence_name(fields)):
                    names.add(name.strip())
        return [self.licences[n] for n in sorted(names) if n in self.licences]


# --- components ---

class Component:
    def __init__(self, name, version, licence, source_package, source_version):
        self.name = name
        self.version = version
        self.licence = licence
        self.source_package = source_package
        self.source_version = source_version
        self.copyright = []
        self.files = set()
        self.statement = ""   # the studio's words about this component
        self.notices = []     # (title, verbatim text)
        self.licence_texts = []  # keys into the notices' licence texts

    def entry(self):
        return {
            "name": self.name,
            "version": self.version,
            "license": self.licence,
            "copyright": sorted(set(self.copyright)),
            "source_package": self.source_package,
            "source_version": self.source_version,
            "files": sorted(self.files),
        }


class LicenceTexts:
    """Full licence texts, each once, by the file it was read from."""

    def __init__(self):
        self.texts = {}

    def add(self, title, path):
        key = os.path.realpath(path)
        if key not in self.texts:
            self.texts[key] = (title, read_text(path))
        return key


def dsc_field(path, name):
    match = re.search(rf"^{name}: *(.*)$", read_text(path), re.M)
    if not match:
        raise Failure(f"{path} has no {name} field")
    return match.group(1).strip()


def source_package_version(sdk, name):
    sources = os.path.join(sdk, "third-party", "sources")
    dscs = sorted(f for f in os.listdir(sources) if f.startswith(name + "_") and f.endswith(".dsc"))
    if len(dscs) != 1:
        raise Failure(f"{sources} holds {len(dscs)} .dsc files of {name}, not one")
    return dsc_field(os.path.join(sources, dscs[0]), "Version")


class Attribution:
    """One entry of a qt_attribution.json and the source files it covers."""

    def __init__(self, folder, entry):
        self.folder = folder
        self.entry = entry
        self.root = os.path.normpath(os.path.join(folder, entry["Path"])) if "Path" in entry else folder
        files = entry.get("Files")
        self.files = ({os.path.normpath(os.path.join(self.root, f)) for f in files.split()}
                      if files else None)

    def covers(self, path):
        """Whether path is one of this part's files that puts code or data
        into a DLL: one the entry names, or any but a header of its folder
        (a header of a folder can come in through another part's include
        path, as PCRE2's config.h into Qt GUI, or bring declarations only)."""
        if self.files is not None:
            return path in self.files
        if path.endswith((".h", ".hh", ".hpp", ".hxx")):
            return False
        return path == self.root or path.startswith(self.root + "/")

    def licence_files(self):
        names = list(self.entry.get("LicenseFiles", []))
        if "LicenseFile" in self.entry:
            names.append(self.entry["LicenseFile"])
        return [os.path.normpath(os.path.join(self.folder, n)) for n in names]

    def spdx(self):
        if "LicenseId" in self.entry:
            return self.entry["LicenseId"]
        return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.]+", "-", self.entry["License"]).strip("-")


def load_attributions(tree):
    found = []
    for folder, _, names in os.walk(tree):
        if "qt_attribution.json" in names:
            with open(os.path.join(folder, "qt_attribution.json"), encoding="utf-8") as f:
                data = json.load(f, strict=False)
            rel = os.path.relpath(folder, tree)
            found.extend(Attribution(rel, e) for e in (data if isinstance(data, list) else [data]))
    return sorted(found, key=lambda a: (a.folder, a.entry["Id"]))


def bundled(path):
    return "3rdparty" in path.split("/")


def qt_components(sdk, qt_dlls, texts):
    """Qt and each of its bundled parts that is in one of qt_dlls
    ({shipped path: path in the Qt build})."""
    tree = os.path.join(sdk, "third-party", QT_SOURCE)
    debian_version = source_package_version(sdk, QT_SOURCE)
    sources = {}
    with open(os.path.join(tree, "dll-sources.txt"), encoding="utf-8") as f:
        for line in f:
            dll, path = line.rstrip("\n").split("\t")
            sources.setdefault(dll, set()).add(path)
    copyright_file = CopyrightFile(os.path.join(tree, "debian", "copyright"))
    attributions = load_attributions(tree)

    qt = Component("Qt", upstream_version(debian_version), "LGPL-3.0-only", QT_SOURCE, debian_version)
    qt.statement = (
        "Qt is used under the GNU Lesser General Public License, version 3, which builds on\n"
        "the GNU General Public License, version 3 (both texts below). Its DLLs are separate\n"
        "files of this folder, loaded at run time: you may replace them with your own build\n"
        "of the same Qt version. Qt's source, as this release was built from it, is in the\n"
        "source archive that is published beside this release (see the top of this file).")
    own_files = set()
    parts = {}
    for shipped, dll in sorted(qt_dlls.items()):
        if dll not in sources:
            raise Failure(f"{shipped}: {dll} is no DLL of the SDK's Qt build")
        qt.files.add(shipped)
        for path in sources[dll]:
            covering = [a for a in attributions if a.covers(path)]
            # Qt's own, unless it is a bundled part's or a file that an
            # attribution names (such as the Unicode data tables).
            if not bundled(path) and not any(a.files is not None for a in covering):
                own_files.add(path)
            for attribution in covering:
                    parts.setdefault(attribution.entry["Id"], (attribution, set(), set()))
                    parts[attribution.entry["Id"]][1].add(shipped)
                    parts[attribution.entry["Id"]][2].add(path)
    stanzas = copyright_file.stanzas_for(sorted(own_files))
    for fields, _ in stanzas:
        qt.copyright.extend(dep5_copyright_lines(fields))
    qt.notices.append((f"From debian/copyright of {QT_SOURCE} {debian_version}, the paragraphs of "
                       "the files in the DLLs above",
                       "\n\n".join(block for _, block in stanzas)))
    licences = os.path.join(tree, "LICENSES")
    qt.licence_texts = [
        texts.add(f"LGPL-3.0-only ({QT_SOURCE}: LICENSES/LGPL-3.0-only.txt)",
                  os.path.join(licences, "LGPL-3.0-only.txt")),
        texts.add(f"GPL-3.0-only ({QT_SOURCE}: LICENSES/GPL-3.0-only.txt)",
                  os.path.join(licences, "GPL-3.0-only.txt"))]
    result = [qt]

    for attribution, shipped, paths in parts.values():
        entry = attribution.entry
        part = Component(entry["Name"], entry.get("Version", ""), spdx_expression(attribution.spdx()),
                         QT_SOURCE, debian_version)
        part.files = shipped
        part.copyright = [line.strip() for line in entry.get("Copyright", "").split("\n") if line.strip()]
        part.statement = f"Part of Qt's source tree ({attribution.root}), compiled into the files above."
        fields = [f"{key}: {entry[key]}" for key in
                  ("Name", "Description", "Homepage", "Version", "License", "LicenseId", "Copyright")
                  if key in entry]
        part.notices.append((f"From {attribution.folder}/qt_attribution.json of {QT_SOURCE} "
                             f"(its entry {entry['Id']})", "\n".join(fields)))
        # Debian's default paragraph (Files: *) is Qt's own licence, which
        # says nothing of this part.
        stanzas = [st for st in copyright_file.stanzas_for(sorted(paths)) if dep5_patterns(st[0]) != ["*"]]
        if stanzas:
            part.notices.append((f"From debian/copyright of {QT_SOURCE} {debian_version}",
                                 "\n\n".join(block for _, block in stanzas)))
        for path in attribution.licence_files():
            full = os.path.join(tree, path)
            if not os.path.isfile(full):
                raise Failure(f"{QT_SOURCE}: {path}, named by {attribution.folder}/qt_attribution.json, "
                              "is not in the SDK")
            part.licence_texts.append(texts.add(f"{part.licence} ({QT_SOURCE}: {path})", full))
        result.append(part)
    return result


def curl_component(sdk, shipped, texts):
    tree = os.path.join(sdk, "third-party", CURL_SOURCE)
    debian_version = source_package_version(sdk, CURL_SOURCE)
    curl = Component("curl", upstream_version(debian_version), "curl", CURL_SOURCE, debian_version)
    curl.files = set(shipped)
    copyright_file = CopyrightFile(os.path.join(tree, "debian", "copyright"))
    # The library is built from lib/ and include/ alone.
    stanzas = [s for s in copyright_file.stanzas
               if any(p == "*" or p.startswith(("lib/", "include/")) for p in dep5_patterns(s[0]))]
    for fields, _ in stanzas:
        curl.copyright.extend(dep5_copyright_lines(fields))
    curl.notices.append((f"From debian/copyright of {CURL_SOURCE} {debian_version}, the paragraphs "
                         "of the library's files",
                         "\n\n".join([b for _, b in stanzas] + copyright_file.licence_paragraphs_for(stanzas))))
    curl.licence_texts = [texts.add(f"curl ({CURL_SOURCE}: COPYING)", os.path.join(tree, "COPYING"))]
    return curl


# --- the mingw-w64 run-times, from this machine's Debian packages ---

def dpkg_owner(path):
    out = subprocess.run(["dpkg", "-S", os.path.realpath(path)], capture_output=True, text=True)
    if out.returncode != 0:
        raise Failure(f"{path} belongs to no Debian package")
    package = out.stdout.split(":", 1)[0].strip()
    fields = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}\t${source:Version}\t${Version}",
                             package], check=True, capture_output=True, text=True).stdout.split("\t")
    return package, fields[0], fields[1], fields[2]


def doc_copyright(package):
    return f"/usr/share/doc/{package}/copyright"


def gcc_exception_text(path):
    """The GCC Runtime Library Exception as the copyright file holds it:
    from its title to the end of its section 2."""
    text = read_text(path)
    match = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION\n.*?^2\. No Weakening of GCC Copyleft\.\n\n.*?\n\n",
                      text, re.M | re.S)
    if not match:
        raise Failure(f"{path} does not hold the GCC Runtime Library Exception")
    return match.group(0).rstrip("\n") + "\n"


def gcc_runtime(package, version, files, qt_licences, texts):
    path = doc_copyright(package[0])
    text = read_text(path)
    gcc = Component("GCC runtime (libgcc, libstdc++)", upstream_version(version),
                    "GPL-3.0-or-later WITH GCC-exception-3.1", package[1], package[2])
    gcc.files = set(files)
    paragraph = re.search(r"^GCC is Copyright.*?(?=\n\n)", text, re.M | re.S)
    if not paragraph:
        raise Failure(f"{path} names no copyright of GCC")
    gcc.copyright = [" ".join(paragraph.group(0).split())]
    gcc.statement = (
        "libgcc and libstdc++ are under the GNU General Public License, version 3 or later,\n"
        "with the GCC Runtime Library Exception, version 3.1 (both texts below). Parts of\n"
        "libgcc are linked into every program and DLL that GCC builds, so into each file\n"
        "above.")
    gcc.notices.append((f"{path} ({package[0]} {version}), as the package ships it", text))
    exception = gcc_exception_text(path)
    key = f"{path}#exception"
    texts.texts.setdefault(key, ("GCC-exception-3.1 (from " + path + ")", exception))
    gcc.licence_texts = [qt_licences["GPL-3.0-only"], key]
    return gcc


def mingw_part(name, package, version, files, prefixes, exclude, statement):
    path = doc_copyright(package[0])
    copyright_file = CopyrightFile(path)
    # "*" stands for the file's default paragraph (Files: *), which governs
    # every file that no other paragraph names.
    stanzas = [s for s in copyright_file.stanzas
               if any((p == "*" and "*" in prefixes) or (p.startswith(prefixes) and p != "*"
                      and not p.startswith(exclude)) for p in dep5_patterns(s[0]))]
    licences = sorted({dep5_licence_name(f) for f, _ in stanzas})
    part = Component(name, upstream_version(version),
                     " AND ".join(sorted({spdx_of_debian(n) for l in licences for n in re.split(r"\s+and\s+", l)})),
                     package[1], package[2])
    part.files = set(files)
    for fields, _ in stanzas:
        part.copyright.extend(dep5_copyright_lines(fields))
    part.statement = statement
    part.notices.append((f"From {path} ({package[0]} {version}), the paragraphs of {', '.join(p if p != '*' else 'its default (*)' for p in prefixes)}",
                         "\n\n".join([b for _, b in stanzas] + copyright_file.licence_paragraphs_for(stanzas))))
    return part


def spdx_expression(expression):
    """The expression with its operators in capitals, as SPDX writes them."""
    return re.sub(r"\b(and|or|with)\b", lambda m: m.group(1).upper(), expression)


def spdx_of_debian(name):
    """An SPDX expression for a licence name of a Debian copyright file."""
    known = {"expat": "MIT", "ZPL-2.1": "ZPL-2.1", "BSD-3-clause": "BSD-3-Clause",
             "ISC": "ISC", "public-domain": "LicenseRef-public-domain"}
    if name in known:
        return known[name]
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.]+", "-", name).strip("-")


# --- the folder ---

def pe_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith((".dll", ".exe")):
                found.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return sorted(found)


def find_in(dirs, name):
    for folder in dirs:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return None


def components_of(folder, own, sdk, runtime_dirs):
    texts = LicenceTexts()
    files = pe_files(folder)
    qt_dlls, curl_dlls, by_package, unknown = {}, [], {}, []
    with open(os.path.join(sdk, "third-party", QT_SOURCE, "dll-sources.txt"), encoding="utf-8") as f:
        sdk_build = {line.split("\t", 1)[0] for line in f}
    for rel in files:
        if rel in own:
            continue
        # Qt's build tree has the layout of its install: DLLs in bin/,
        # plugins in plugins/<kind>/.
        qt_path = f"plugins/{rel}" if "/" in rel else f"bin/{rel}"
        if qt_path in sdk_build and os.path.isfile(os.path.join(sdk, qt_path)):
            qt_dlls[rel] = qt_path
        elif "/" not in rel and rel.lower().startswith("libcurl") and os.path.isfile(os.path.join(sdk, "bin", rel)):
            curl_dlls.append(rel)
        elif "/" not in rel and find_in(runtime_dirs, rel):
            package = dpkg_owner(find_in(runtime_dirs, rel))
            by_package.setdefault(package, []).append(rel)
        else:
            unknown.append(rel)
    components = qt_components(sdk, qt_dlls, texts) if qt_dlls else []
    qt_licences = {t[0].split(" ", 1)[0]: k for k, t in texts.texts.items()}
    if curl_dlls:
        components.append(curl_component(sdk, curl_dlls, texts))
    crt_package = None
    for package, shipped in sorted(by_package.items()):
        name, source, source_version, version = package
        if source == "gcc-mingw-w64":
            if "GPL-3.0-only" not in qt_licences:
                raise Failure("the GCC runtime's notice takes the GPL text from Qt's sources")
            components.append(gcc_runtime((name, source, source_version), version,
                                          set(shipped) | set(files), qt_licences, texts))
        elif source == "mingw-w64" and shipped == ["libwinpthread-1.dll"]:
            components.append(mingw_part(
                "mingw-w64 winpthreads", (name, source, source_version), version, shipped,
                ("mingw-w64-libraries/winpthreads/",), ("mingw-w64-libraries/winpthreads/tests",),
                "winpthreads, the POSIX threads library of mingw-w64."))
            crt_package = (name, source, source_version, version)
        else:
            unknown.extend(f"{f} (from the Debian package {name})" for f in shipped)
    if unknown:
        raise Failure("no component is known for these files of the folder, so they would ship "
                      "without notice: " + ", ".join(sorted(unknown)))
    if crt_package is None:
        crt_package = dpkg_owner(find_crt(runtime_dirs))
    name, source, source_version, version = crt_package
    components.append(mingw_part(
        "mingw-w64 CRT start-up code and run-time library", (name, source, source_version), version,
        files, ("*", "mingw-w64-crt/"), (),
        "mingw-w64's start-up code and parts of its C run-time library are linked into every\n"
        "program and DLL it builds, so into each file above."))
    # mingw-w64's copyright file gives its default licence under "Files: *".
    components.sort(key=lambda c: (c.name.lower(), c.name))
    return components, texts


def find_crt(runtime_dirs):
    for folder in runtime_dirs:
        for candidate in (os.path.join(folder, "crt2.o"), os.path.join(folder, "..", "..", "..", "..",
                                                                        "x86_64-w64-mingw32", "lib", "crt2.o")):
            if os.path.isfile(candidate):
                return candidate
    raise Failure("mingw-w64's start-up code (crt2.o) is in none of " + ", ".join(runtime_dirs))


def notices_text(components, texts, product, version, archive):
    out = [f"Third-party software in {product} {version} for Windows", RULE, ""]
    for paragraph in (
            f"Besides its own code, {product} for Windows is made of the software below, "
            "which others wrote and which is used under their licences. For each component: "
            "its version, the files of this folder that hold it, its copyright lines, its "
            "licence (an SPDX expression), the notices of its sources and, at the end of this "
            "file, the full licence texts.",
            "The source code that this release was built from (the Debian source packages of "
            "Qt and curl as fetched, the recipe that built them and the build files that link "
            f"them) is in {archive}, which is published beside this release, where you got it. "
            "Each component's notices and licence texts below are copied unchanged from "
            "those sources and from the copyright files of Debian's GCC and mingw-w64 packages."):
        out += [textwrap.fill(paragraph, 78, break_on_hyphens=False, break_long_words=False), ""]
    out.append("Components:")
    for c in components:
        out.append(f"  - {c.name} {c.version or '(version not stated)'}: {c.licence}")
    out.append("")
    for index, c in enumerate(components, 1):
        out += [RULE, f"{index}. {c.name}", RULE, ""]
        out.append(f"Version: {c.version or '(not stated)'}")
        out.append(f"Licence: {c.licence}")
        out.append(f"Source: Debian source package {c.source_package} {c.source_version}")
        out.append("Files: " + ", ".join(sorted(c.files)))
        out.append("Copyright:")
        out += [f"  {line}" for line in sorted(set(c.copyright))]
        if c.licence_texts:
            out.append("Licence texts (at the end of this file): " +
                       "; ".join(texts.texts[k][0] for k in c.licence_texts))
        out.append("")
        if c.statement:
            out += [c.statement, ""]
        for title, text in c.notices:
            out += [f"--- {title} ---", "", text.rstrip("\n"), ""]
    used = []
    for c in components:
        used += [k for k in c.licence_texts if k not in used]
    out += [RULE, "Licence texts", RULE, ""]
    for key in used:
        title, text = texts.texts[key]
        out += [f"--- {title} ---", "", text.rstrip("\n"), ""]
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", required=True, help="the installed folder")
    parser.add_argument("--own", action="append", default=[], help="a file of the folder that is the studio's")
    parser.add_argument("--sdk", required=True, help="the Windows SDK (tools/windows-sdk.sh)")
    parser.add_argument("--runtime-dir", action="append", default=[], help="a folder of mingw-w64's DLLs")
    parser.add_argument("--components", required=True, help="where to write components.json")
    parser.add_argument("--product", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-archive", required=True, help="the name of the source archive")
    args = parser.parse_args()
    try:
        components, texts = components_of(args.folder, set(args.own), args.sdk, args.runtime_dir)
    except Failure as failure:
        sys.exit(f"third-party notices: {failure}")
    with open(os.path.join(args.folder, NOTICES_NAME), "w", encoding="utf-8", newline="\n") as f:
        f.write(notices_text(components, texts, args.product, args.version, args.source_archive))
    os.makedirs(os.path.dirname(os.path.abspath(args.components)), exist_ok=True)
    with open(args.components, "w", encoding="utf-8", newline="\n") as f:
        json.dump({"components": [c.entry() for c in components]}, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
