#!/usr/bin/python3
"""Writes the benchmark text: 2 million words drawn from a word list, about
3% of them corrupted by one edit (insert, delete, substitute or swap of
letters), 12 words a line. Deterministic: the same list gives the same text.

Usage: make_text.py <word list> <output> [words]"""
import random
import sys


def corrupt(word, rng):
    letters = "abcdefghijklmnopqrstuvwxyz"
    i = rng.randrange(len(word))
    kind = rng.randrange(4)
    if kind == 0:
        return word[:i] + rng.choice(letters) + word[i:]
    if kind == 1 and len(word) > 1:
        return word[:i] + word[i + 1:]
    if kind == 2:
        return word[:i] + rng.choice(letters) + word[i + 1:]
    if len(word) > 1:
        j = min(i + 1, len(word) - 1)
        i = j - 1
        return word[:i] + word[j] + word[i] + word[j + 1:]
    return word + rng.choice(letters)


def main():
    source, output = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000000
    with open(source, "rb") as f:
        words = [w.decode("latin-1") for w in f.read().split() if w.isascii()]
    rng = random.Random(20261222)
    out = []
    for n in range(count):
        word = rng.choice(words)
        if rng.random() < 0.03:
            word = corrupt(word, rng)
        out.append(word)
        out.append("\n" if n % 12 == 11 else " ")
    with open(output, "w", encoding="latin-1") as f:
        f.write("".join(out))


main()
