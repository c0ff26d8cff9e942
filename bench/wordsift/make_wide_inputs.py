#!/usr/bin/env python3
"""Misspellings of a language's words for the wide suggestion benchmark,
made deterministically.

make_wide_inputs.py <words> <word list> <count> <out file>

Takes <count> words of <words> (one a line: words Hunspell accepts) and
misspells each once: an accent dropped, a letter deleted, a letter doubled
or two neighbours swapped, chosen at random (an accent only where the word
has one), keeping only misspellings that are not words of <word list>.
Writes lines "misspelling intended" in UTF-8.
"""
import random
import sys
import unicodedata


def accented(word):
    """Positions of the letters that have an accent to drop."""
    return [i for i, c in enumerate(word)
            if unicodedata.decomposition(c) and not unicodedata.decomposition(c).startswith("<")]


def misspell(rng, word):
    while True:
        op = rng.randrange(4)
        if op == 0:
            places = accented(word)
            if not places:
                continue
            i = rng.choice(places)
            base = unicodedata.normalize("NFD", word[i])[0]
            out = word[:i] + base + word[i + 1:]
        elif op == 1 and len(word) > 3:
            i = rng.randrange(len(word))
            out = word[:i] + word[i + 1:]
        elif op == 2:
            i = rng.randrange(len(word))
            out = word[:i + 1] + word[i] + word[i + 1:]
        elif op == 3 and len(word) > 2:
            i = rng.randrange(len(word) - 1)
            out = word[:i] + word[i + 1] + word[i] + word[i + 2:]
        else:
            continue
        if out != word:
            return out


def main():
    words_path, list_path, count, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(words_path, encoding="utf-8") as f:
        words = [w.strip() for w in f if len(w.strip()) >= 4]
    with open(list_path, encoding="utf-8", errors="replace") as f:
        known = {line.strip().lower() for line in f}
    rng = random.Random(20270103)
    lines = []
    tries = 0
    while len(lines) < count and tries < 100 * count:
        tries += 1
        w = rng.choice(words)
        m = misspell(rng, w)
        if m.lower() not in known:
            lines.append(m + " " + w + "\n")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("".join(lines))


if __name__ == "__main__":
    main()
