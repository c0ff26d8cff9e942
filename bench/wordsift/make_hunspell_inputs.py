#!/usr/bin/env python3
"""Inputs of the Hunspell dictionary benchmark, made deterministically.

make_hunspell_inputs.py <dictionary stem> <word list or -> <count> <out dir> <name>

Writes <out>/<name>.good: <count> words of the word list (or, with -, of
the dictionary's own .dic words) that `hunspell -l` with the dictionary
accepts; and <out>/<name>.wrong: <count> words one edit away from those
(a letter deleted, inserted, replaced, or two swapped; not only a letter's
case changed) that it refuses in every letter case.
"""
import random
import subprocess
import sys


def refused(stem, words):
    """The words `hunspell -l` lists as misspelt with the dictionary."""
    out = subprocess.run(["hunspell", "-l", "-i", "utf-8", "-d", stem],
                         input="\n".join(words) + "\n", capture_output=True,
                         text=True, encoding="utf-8", check=True).stdout
    return set(out.split("\n"))


def candidates(stem, source):
    if source != "-":
        with open(source, encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f]
    else:
        with open(stem + ".dic", encoding="utf-8", errors="replace") as f:
            lines = [line.split("/")[0].split("\t")[0].strip() for line in f][1:]
    words = sorted({w for w in lines if w and w.isalpha() and len(w) > 1})
    return words


def main():
    stem, source, count, out, name = sys.argv[1:6]
    count = int(count)
    rng = random.Random(20270102)
    words = candidates(stem, source)
    rng.shuffle(words)
    pool = words[: count * 2]
    bad = refused(stem, pool)
    good = [w for w in pool if w not in bad][:count]
    letters = sorted({c for w in words[:20000] for c in w.lower() if c.isalpha()})
    edits = []
    for w in good:
        for _ in range(3):
            i = rng.randrange(len(w))
            kind = rng.randrange(4)
            if kind == 0:
                e = w[:i] + w[i + 1:]
            elif kind == 1:
                e = w[:i] + rng.choice(letters) + w[i:]
            elif kind == 2:
                e = w[:i] + rng.choice(letters) + w[i + 1:]
            else:
                e = w[:i] + w[i + 1:i + 2] + w[i] + w[i + 2:] if i + 1 < len(w) else w[1:] + w[0]
            # Wordsift folds case (Paris, paris and PARIS are one word), so
            # an edit that only changes a letter's case is no other word.
            if e.lower() != w.lower() and len(e) > 1:
                edits.append(e)
    edits = list(dict.fromkeys(edits))
    # Refused as written and in capitals (Hunspell takes any word in
    # capitals): a word in no letter case, as wordsift folds case.
    rejected = refused(stem, edits)
    edits = [e for e in edits if e in rejected]
    rejected_upper = refused(stem, [e.upper() for e in edits])
    wrong = [e for e in edits if e.upper() in rejected_upper][:count]
    with open(f"{out}/{name}.good", "w", encoding="utf-8") as f:
        f.write("\n".join(good) + "\n")
    with open(f"{out}/{name}.wrong", "w", encoding="utf-8") as f:
        f.write("\n".join(wrong) + "\n")


if __name__ == "__main__":
    main()
