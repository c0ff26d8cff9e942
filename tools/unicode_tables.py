#!/usr/bin/env python3
"""Writes the spell checker's Unicode tables as C++ source.

    unicode_tables.py UNICODE_DIR OUTPUT

UNICODE_DIR is the folder of Debian's unicode-data package
(/usr/share/unicode): UnicodeData.txt (categories, case mappings,
canonical decompositions, combining classes), CaseFolding.txt (simple case
folding), DerivedNormalizationProps.txt (composition exclusions) and
allkeys.txt (the collation table, whose primary weights give the base
letters of accented letters and ligatures: a-umlaut is a, sharp s is ss,
oe ligature is oe, o with stroke is o).

Every fact comes from those files; nothing is written by hand here.
"""
import os
import re
import sys

MAX_CP = 0x110000


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield line


def parse_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    v = int(text, 16)
    return v, v


def main():
    src, out_path = sys.argv[1], sys.argv[2]
    category = {}
    ccc = {}
    decomposition = {}
    upper = {}
    lower = {}
    first = None
    for line in read_lines(os.path.join(src, "UnicodeData.txt")):
        f = line.split(";")
        cp = int(f[0], 16)
        name = f[1]
        if name.endswith(", First>"):
            first = cp
            continue
        cps = [cp]
        if name.endswith(", Last>"):
            cps = range(first, cp + 1)
        for c in cps:
            category[c] = f[2]
            if f[3] != "0":
                ccc[c] = int(f[3])
            if f[5] and not f[5].startswith("<"):
                decomposition[c] = [int(x, 16) for x in f[5].split()]
            if f[12]:
                upper[c] = int(f[12], 16)
            if f[13]:
                lower[c] = int(f[13], 16)

    fold = {}
    for line in read_lines(os.path.join(src, "CaseFolding.txt")):
        f = [x.strip() for x in line.split(";")]
        if f[1] in ("C", "S"):
            fold[int(f[0], 16)] = int(f[2], 16)

    exclusions = set()
    for line in read_lines(os.path.join(src, "DerivedNormalizationProps.txt")):
        f = [x.strip() for x in line.split(";")]
        if f[1] == "Full_Composition_Exclusion":
            a, b = parse_range(f[0])
            exclusions.update(range(a, b + 1))

    def full_decomposition(c):
        if c not in decomposition:
            return [c]
        result = []
        for d in decomposition[c]:
            result.extend(full_decomposition(d))
        return result

    compositions = {}
    for c, d in decomposition.items():
        if len(d) == 2 and c not in exclusions:
            compositions[(d[0], d[1])] = c

    # Collation elements of single code points: primary weights of the
    # non-variable elements that carry one.
    primaries = {}
    ce = re.compile(r"\[([.*])([0-9A-F]{4,5})\.")
    for line in read_lines(os.path.join(src, "allkeys.txt")):
        if line.startswith("@"):
            continue
        key, elements = line.split(";", 1)
        key = key.split()
        if len(key) != 1:
            continue
        weights = []
        variable = False
        for kind, weight in ce.findall(elements):
            w = int(weight, 16)
            if kind == "*":
                variable = True
            elif w != 0:
                weights.append(w)
        if not variable:
            primaries[int(key[0], 16)] = weights
    ascii_of = {}
    for c in range(ord("a"), ord("z") + 1):
        w = primaries.get(c, [])
        if len(w) == 1:
            ascii_of[w[0]] = c

    def is_mark(c):
        return category.get(c, "Cn").startswith("M")

    def simple_fold(c):
        return fold.get(c, c)

    # Base letters: a letter beyond ASCII whose collation primaries are all
    # those of a..z folds to those letters; any other letter to its
    # canonical decomposition without marks, case-folded, when that differs.
    base = {}
    for c, cat in category.items():
        if c < 0x80 or not cat.startswith("L"):
            continue
        w = primaries.get(c)
        if w and all(x in ascii_of for x in w):
            base[c] = [ascii_of[x] for x in w]
            continue
        stripped = [simple_fold(x) for x in full_decomposition(c) if not is_mark(x)]
        if stripped and stripped != [simple_fold(c)]:
            base[c] = stripped

    # A code point whose normalised form (decomposed, case-folded,
    # decomposed again, marks in order, composed) is its case folding
    # alone, that begins with a starter no composition takes as its second
    # part: a text of such code points normalises code point by code point.
    seconds = {b for (_, b) in compositions}

    def compose(seq):
        # Canonical order, then canonical composition (Hangul has no
        # simple code points: its syllables decompose).
        seq = list(seq)
        i = 0
        while i < len(seq):
            if ccc.get(seq[i], 0) == 0:
                i += 1
                continue
            j = i
            while j < len(seq) and ccc.get(seq[j], 0) != 0:
                j += 1
            seq[i:j] = sorted(seq[i:j], key=lambda c: ccc.get(c, 0))
            i = j
        if not seq:
            return seq
        out = [seq[0]]
        starter = 0 if ccc.get(seq[0], 0) == 0 else None
        last_class = 0 if starter is not None else 256
        for c in seq[1:]:
            cc = ccc.get(c, 0)
            blocked = len(out) != starter + 1 and (last_class == 0 or last_class >= cc) \
                if starter is not None else True
            if starter is not None and not blocked and (out[starter], c) in compositions:
                out[starter] = compositions[(out[starter], c)]
                continue
            if cc == 0:
                starter = len(out)
            last_class = cc
            out.append(c)
        return out

    def normalised_alone(c):
        seq = []
        for d in full_decomposition(c):
            seq.extend(full_decomposition(simple_fold(d)))
        return compose(seq)

    simple = set()
    for c in category:
        if 0xAC00 <= c <= 0xD7A3:
            continue
        first = full_decomposition(simple_fold(full_decomposition(c)[0]))[0]
        if first in seconds or ccc.get(first, 0) != 0:
            continue
        if normalised_alone(c) == [simple_fold(c)]:
            simple.add(c)

    # Per code point record: flags, combining class, deltas of fold,
    # upper and lower mappings.
    def flags_of(c):
        cat = category.get(c, "Cn")
        v = 0
        if cat.startswith("L"):
            v |= 1
        if cat.startswith("M"):
            v |= 2
        if cat == "Nd":
            v |= 4
        if c in upper and upper[c] != c:
            v |= 8  # has a capital form: a small letter
        if c in simple:
            v |= 16  # normalises alone to its case folding
        return v

    records = {}
    record_list = []
    stage2_blocks = {}
    stage2 = []
    stage1 = []
    for block in range(MAX_CP >> 8):
        row = []
        for low in range(256):
            c = (block << 8) | low
            rec = (flags_of(c), ccc.get(c, 0), simple_fold(c) - c,
                   upper.get(c, c) - c, lower.get(c, c) - c)
            if rec not in records:
                records[rec] = len(record_list)
                record_list.append(rec)
            row.append(records[rec])
        row = tuple(row)
        if row not in stage2_blocks:
            stage2_blocks[row] = len(stage2_blocks)
            stage2.extend(row)
        stage1.append(stage2_blocks[row])
    assert len(record_list) < 65536 and len(stage2_blocks) < 65536

    def pool_table(mapping):
        pool = []
        entries = []
        for c in sorted(mapping):
            seq = mapping[c]
            entries.append((c, len(pool), len(seq)))
            pool.extend(seq)
        return entries, pool

    decomp_entries, decomp_pool = pool_table(
        {c: full_decomposition(c) for c in decomposition})
    base_entries, base_pool = pool_table(base)
    comp_entries = sorted(((a << 21) | b, c) for (a, b), c in compositions.items())

    def numbers(values, per_line=16):
        values = list(values)
        lines = []
        for i in range(0, len(values), per_line):
            lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
        return "\n".join(lines)

    out = []
    out.append("// Made by tools/unicode_tables.py from Debian's unicode-data; do not edit.")
    out.append("namespace wordsift {\nnamespace unicode_data {\n")
    out.append("constexpr unsigned short kStage1[%d] = {\n%s\n};" % (len(stage1), numbers(stage1)))
    out.append("constexpr unsigned short kStage2[%d] = {\n%s\n};" % (len(stage2), numbers(stage2)))
    out.append("constexpr Record kRecords[%d] = {" % len(record_list))
    for r in record_list:
        out.append("    {%d, %d, %d, %d, %d}," % r)
    out.append("};")
    out.append("constexpr Sequence kDecompositions[%d] = {" % len(decomp_entries))
    for e in decomp_entries:
        out.append("    {%d, %d, %d}," % e)
    out.append("};")
    out.append("constexpr unsigned kDecompositionPool[%d] = {\n%s\n};" %
               (len(decomp_pool), numbers(decomp_pool)))
    out.append("constexpr Composition kCompositions[%d] = {" % len(comp_entries))
    for pair, c in comp_entries:
        out.append("    {%dull, %d}," % (pair, c))
    out.append("};")
    out.append("constexpr Sequence kBaseLetters[%d] = {" % len(base_entries))
    for e in base_entries:
        out.append("    {%d, %d, %d}," % e)
    out.append("};")
    out.append("constexpr unsigned kBasePool[%d] = {\n%s\n};" % (len(base_pool), numbers(base_pool)))
    out.append("\n}  // namespace unicode_data\n}  // namespace wordsift")
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
