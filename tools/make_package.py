#!/usr/bin/python3
"""make_package.py --target windows|linux --build DIR --version V --out DIR [--strip TOOL]

Packs one release package from a finished build folder and the sources:
  windows: <out>/mailsift-<V>-windows-x86.zip
  linux:   <out>/mailsift-<V>-linux-x86.tar.gz
Both hold, under the folder mailsift-<V>/, the plug-ins, the host and the
reference generator side by side (the host finds the plug-ins and
mailsift-reference beside itself), README.md (which also names the i386
libraries the Linux files need), docs/ (the references),
examples/, LICENSE and CHANGELOG.md. With --strip, the plug-ins and the host
go in without their debugging information (stripped copies; the build is
left as it is). Prints the package's path."""
import argparse
import os
import shutil
import subprocess
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# The plug-ins and programs: the first entries of contents().
BINARY_COUNT = 4


def contents(target, build):
    """(path inside the package, file on disk) pairs, in a fixed order."""
    if target == "windows":
        binaries = [("email.dll", "plugins/email.dll"), ("wordsift.dll", "plugins/wordsift.dll"),
                    ("mailsift-host.exe", "host/mailsift-host.exe"),
                    ("mailsift-reference.exe", "host/mailsift-reference.exe")]
    else:
        binaries = [("email.so", "plugins/email.so"), ("wordsift.so", "plugins/wordsift.so"),
                    ("mailsift-host", "host/mailsift-host"),
                    ("mailsift-reference", "host/mailsift-reference")]
    files = [(name, os.path.join(build, path)) for name, path in binaries]
    files += [("README.md", os.path.join(ROOT, "README.md"))]
    files += [("docs/email.md", os.path.join(ROOT, "docs/email.md")),
              ("docs/wordsift.md", os.path.join(ROOT, "docs/wordsift.md"))]
    examples = os.path.join(ROOT, "examples")
    files += [("examples/" + name, os.path.join(examples, name))
              for name in sorted(os.listdir(examples))]
    files += [("LICENSE", os.path.join(ROOT, "LICENSE")),
              ("CHANGELOG.md", os.path.join(ROOT, "CHANGELOG.md"))]
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=["windows", "linux"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strip")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    top = "mailsift-%s" % args.version
    files = contents(args.target, args.build)
    missing = [disk for _, disk in files if not os.path.isfile(disk)]
    if missing:
        raise SystemExit("missing: " + ", ".join(missing))
    if args.strip:
        stripped = os.path.join(args.out, "stripped-" + args.target)
        os.makedirs(stripped, exist_ok=True)
        for i, (name, disk) in enumerate(files[:BINARY_COUNT]):
            copy = os.path.join(stripped, name)
            shutil.copy2(disk, copy)
            subprocess.run([args.strip, "--strip-debug", copy], check=True)
            files[i] = (name, copy)
    if args.target == "windows":
        path = os.path.join(args.out, "%s-windows-x86.zip" % top)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, disk in files:
                archive.write(disk, top + "/" + name)
    else:
        path = os.path.join(args.out, "%s-linux-x86.tar.gz" % top)
        with tarfile.open(path, "w:gz") as archive:
            for name, disk in files:
                archive.add(disk, top + "/" + name)
    if args.strip:
        shutil.rmtree(stripped)
    print(path)


if __name__ == "__main__":
    main()
