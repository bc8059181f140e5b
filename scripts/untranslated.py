#!/usr/bin/env python3
"""Lists the Chinese string literals of the C++ sources that no translation
call takes (tr, QCoreApplication::translate, QT_TR_NOOP, QT_TRANSLATE_NOOP):
texts an English-speaking operator would still see in Chinese.

Texts that must never be translated (what goes onto the wire, into files the
sensor's other tools read) are listed in translations/allow-list.txt.

Prints file:line and the literal of each finding, then the count per file;
exits 1 when there is any, 0 when there is none.

Usage: scripts/untranslated.py [--allow-list FILE] [DIR_OR_FILE ...]
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DIRS = ["app", "serial", "decode", "graph", "record", "upgrade", "platform"]
EXTENSIONS = (".cpp", ".h")
# A literal is taken for translation when the innermost call around it is one
# of these (qualified names count by their last part: QCoreApplication::
# translate, qApp->translate).
TRANSLATION_CALLS = {"tr", "translate", "Translate", "QT_TR_NOOP", "QT_TRANSLATE_NOOP", "KLB_TRANSLATE_NOOP", "QT_TR_N_NOOP", "QT_TRANSLATE_N_NOOP"}
HAN = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
LITERAL_PREFIXES = {"L", "u", "U", "u8"}
RAW_PREFIXES = {"R", "LR", "uR", "UR", "u8R"}
NUMBER = re.compile(r"\.?[0-9](?:[0-9A-Za-z_.]|'(?=[0-9A-Za-z_]))*")


def literals(text):
    """Yields (line, body, call, before) for each string literal of C++
    source `text`: its first line, its text between the quotes as written,
    the name of the innermost call it is an argument of (or None), and the
    punctuation just before it ("(", ",", "?", ...; "" after a word, a number
    or another literal)."""
    i, n, line = 0, len(text), 1
    before = ""
    calls = []  # per open bracket: the name before a "(", or None
    last_ident = None  # the identifier just before, when nothing came between
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if c.isspace():
            i += 1
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        m = NUMBER.match(text, i)
        if m:
            # Numbers first: a digit separator (1'000) is no character literal.
            i = m.end()
            last_ident = None
            before = ""
            continue
        m = IDENT.match(text, i)
        if m:
            word = m.group(0)
            after = m.end()
            if after < n and text[after] == '"' and word in RAW_PREFIXES:
                # Raw string: R"delim( ... )delim"
                open_paren = text.find("(", after)
                delim = text[after + 1:open_paren]
                close = text.find(")" + delim + '"', open_paren)
                close = n if close < 0 else close
                body = text[open_paren + 1:close]
                yield line, body, calls[-1] if calls else None, before
                line += body.count("\n")
                i = close + len(delim) + 2
                last_ident = None
                before = ""
                continue
            if after < n and text[after] in "\"'" and word in LITERAL_PREFIXES:
                i = after  # u8"...", L'x': the literal itself comes next
                continue
            last_ident = word
            before = ""
            i = after
            continue
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                yield line, text[i + 1:j], calls[-1] if calls else None, before
            line += text.count("\n", i, j)
            i = j + 1
            last_ident = None
            before = ""
            continue
        if c in "([{":
            calls.append(last_ident if c == "(" else None)
        elif c in ")]}":
            if calls:
                calls.pop()
        # "::" and "->" keep the name that follows as the call's name.
        last_ident = None
        before = c
        i += 1


def load_allow_list(path):
    """`file | literal` lines (the literal as written between the quotes;
    `*` for every literal of the file); `#` starts a comment line."""
    allowed = set()
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for raw in f:
            entry = raw.rstrip("\n")
            if not entry.strip() or entry.lstrip().startswith("#"):
                continue
            name, sep, literal = entry.partition(" | ")
            if not sep:
                sys.exit(f"{path}: not 'file | literal': {entry}")
            allowed.add((name.strip(), literal))
    return allowed


def source_files(targets):
    for target in targets:
        path = os.path.join(ROOT, target)
        if os.path.isfile(path):
            yield path
            continue
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(folder, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--allow-list", default=os.path.join(ROOT, "translations", "allow-list.txt"))
    parser.add_argument("targets", nargs="*", default=DEFAULT_DIRS)
    args = parser.parse_args()
    allowed = load_allow_list(args.allow_list)
    counts = {}
    for path in source_files(args.targets):
        rel = os.path.relpath(path, ROOT)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line, body, call, before in literals(text):
            if not HAN.search(body):
                continue
            if call in TRANSLATION_CALLS:
                # tr(a ? "x" : "y") compiles, but the catalogue tool reads
                # only a literal that is the argument itself.
                if before not in ("?", ":", "+"):
                    continue
                print(f'{rel}:{line}: "{body}" (inside a translation call, but not its argument: '
                      "the catalogue never sees it)")
                counts[rel] = counts.get(rel, 0) + 1
                continue
            if (rel, body) in allowed or (rel, "*") in allowed:
                continue
            print(f'{rel}:{line}: "{body}"')
            counts[rel] = counts.get(rel, 0) + 1
    if counts:
        print(f"\n{sum(counts.values())} untranslated literal(s):")
        for rel, count in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{count:6d}  {rel}")
    return 1 if counts else 0


if __name__ == "__main__":
    sys.exit(main())
