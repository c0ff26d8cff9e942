#!/usr/bin/python3
"""Makes the wordsift benchmark inputs, deterministically (fixed seed).

  text.txt          2,000,000 words drawn from the list, about 3% changed by one edit
  misspellings.txt  1,000 lines "misspelling intended": one edit of a list word
                    (small letters only, 4+ letters) that is not itself in the list
Usage: make_inputs.py LIST OUTDIR [WORDS MISSPELLINGS] (default 2000000 1000).
"""
import random
import sys

LETTERS = "abcdefghijklmnopqrstuvwxyz"


def one_edit(rng, word):
    while True:
        i = rng.randrange(len(word))
        op = rng.randrange(4)
        if op == 0:
            out = word[:i] + rng.choice(LETTERS) + word[i + 1:]
        elif op == 1:
            out = word[:i] + rng.choice(LETTERS) + word[i:]
        elif op == 2 and len(word) > 1:
            out = word[:i] + word[i + 1:]
        elif op == 3 and i + 1 < len(word):
            out = word[:i] + word[i + 1] + word[i] + word[i + 2:]
        else:
            continue
        if out != word:
            return out


def main(list_path, out_dir, word_count=2000000, misspelling_count=1000):
    with open(list_path, "rb") as f:
        words = [w.decode("latin-1") for w in f.read().split(b"\n") if w]
    known = set(words)
    rng = random.Random(20261222)
    out = []
    for n in range(word_count):
        w = rng.choice(words)
        if rng.random() < 0.03:
            w = one_edit(rng, w)
        out.append(w)
        out.append("\n" if n % 12 == 11 else " ")
    with open(out_dir + "/text.txt", "wb") as f:
        f.write("".join(out).encode("latin-1"))
    plain = [w for w in words if w.isalpha() and w.islower() and w.isascii() and len(w) >= 4]
    lines = []
    while len(lines) < misspelling_count:
        w = rng.choice(plain)
        m = one_edit(rng, w)
        if m not in known:
            lines.append(m + " " + w + "\n")
    with open(out_dir + "/misspellings.txt", "w") as f:
        f.write("".join(lines))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:5]))
