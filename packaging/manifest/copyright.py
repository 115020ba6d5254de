#!/usr/bin/env python3
"""The copyright file of the orlenna-manifest package.

Written at build time: the studio's own paragraphs (packaging/manifest/
copyright), then those of a header-only library that the tool compiles in,
read from the Debian copyright file of the machine's package of it. Only
the Files paragraphs that govern one of the headers are taken, with the
stand-alone License paragraphs they name; their Copyright and License
fields, and those License paragraphs, are copied verbatim. Their Files
fields name the headers as the build includes them (relative to the
include folder), so that they never claim the studio's own files, and a
Comment says what they cover and the library's version.
"""

import argparse
import os
import re
import sys
import textwrap

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from third_party import CopyrightFile, dep5_patterns, dep5_regex, read_text  # noqa: E402


def header_paths(include_dir, top):
    """The library's headers under include_dir/top, relative to include_dir."""
    found = []
    for folder, _, files in os.walk(os.path.join(include_dir, top)):
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), include_dir).replace(os.sep, "/"))
    return sorted(found)


def rewritten_files(fields, headers, source_prefix, top):
    """The stanza's patterns that match a header, as the build includes it."""
    patterns = []
    for pattern in dep5_patterns(fields):
        if not any(dep5_regex([pattern]).fullmatch(source_prefix + h) for h in headers):
            continue
        if pattern.startswith(source_prefix):
            patterns.append(pattern[len(source_prefix):])
        else:
            # A wildcard wider than the headers, such as "*": all of them.
            patterns.append(top + "/*")
    return sorted(set(patterns), key=patterns.index)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--own", required=True, help="the studio's paragraphs")
    parser.add_argument("--copyright", required=True, help="the library package's copyright file")
    parser.add_argument("--include-dir", required=True, help="the folder the build includes it from")
    parser.add_argument("--top", required=True, help="the library's folder in it")
    parser.add_argument("--source-prefix", default="include/",
                        help="where that folder is in the library's sources")
    parser.add_argument("--name", required=True, help="the library's name, for the Comment")
    parser.add_argument("--version", required=True, help="the library's version")
    parser.add_argument("--package", required=True, help="the Debian package and its version")
    parser.add_argument("--binary", required=True, help="the program that compiles it in")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    headers = header_paths(args.include_dir, args.top)
    if not headers:
        sys.exit(f"copyright: no headers under {os.path.join(args.include_dir, args.top)}")
    library = CopyrightFile(args.copyright)
    stanzas = library.stanzas_for([args.source_prefix + h for h in headers])
    if not stanzas:
        sys.exit(f"copyright: no paragraph of {args.copyright} covers {args.top}'s headers")
    licences = library.licence_paragraphs_for(stanzas)
    named = {n for f, _ in stanzas for n in re.split(r"\s+(?:or|and|with)\s+|[(),]",
                                                     f.get("License", "").split("\n", 1)[0]) if n.strip()}
    if len(licences) < len({n.strip() for n in named}):
        sys.exit(f"copyright: {args.copyright} lacks the text of a licence among {sorted(named)}")

    comment = "Comment: " + "\n ".join(textwrap.wrap(
        f"{args.name} {args.version} ({args.package}), whose headers the build includes"
        f" from {args.include_dir} into {args.binary}. Copyright and License as"
        f" {args.copyright} has them.", 76, break_on_hyphens=False, break_long_words=False))
    out = [read_text(args.own).strip("\n")]
    for fields, block in stanzas:
        kept = block.split("\n")
        if not kept[0].startswith("Files:"):
            sys.exit(f"copyright: a paragraph of {args.copyright} does not begin with Files")
        # The Files field (one line in Debian's files) and its continuations.
        end = 1
        while end < len(kept) and kept[end][:1] in (" ", "\t"):
            end += 1
        files = " ".join(rewritten_files(fields, headers, args.source_prefix, args.top))
        out.append("\n".join([f"Files: {files}"] + kept[end:] + [comment]))
    out.extend(licences)
    text = "\n\n".join(out) + "\n"
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
