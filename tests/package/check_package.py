#!/usr/bin/python3
"""check_package.py --target windows|linux --build DIR --version V --file-version T
                    --work DIR [--objdump P --objcopy P] [--emulator P] [--strip P]

Makes the release package of a release build (no test hooks) with
tools/make_package.py (stripped with the given tool, as tools/package does),
unpacks it and checks it: exactly the expected names (the README with
them, naming the i386 libraries the Linux files need); the host's --version;
the plug-ins export exactly the documented entry points (no FaultSwitch:
tests/frame/check_dll.sh, check_so.sh); on Windows the DLLs' version
resources (tests/frame/check_version.py) and imports (check_dll.sh: system
DLLs only); the host's reference of each plug-in equals the packaged page; then runs
examples/spell-check.script with the unpacked host, which must find the
plug-ins beside itself (MAILSIFT_PLUGIN_DIR is removed)."""
import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


BINARIES = {"windows": ["email.dll", "wordsift.dll", "mailsift-host.exe", "mailsift-reference.exe"],
            "linux": ["email.so", "wordsift.so", "mailsift-host", "mailsift-reference"]}


def expected_names(target, version):
    examples = ["examples/" + n for n in sorted(os.listdir(os.path.join(ROOT, "examples")))]
    names = BINARIES[target] + ["README.md", "docs/email.md", "docs/wordsift.md"] + examples
    return ["mailsift-%s/%s" % (version, n) for n in names + ["LICENSE", "CHANGELOG.md"]]


def run(command, env=None, cwd=None):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            cwd=cwd, timeout=600)
    return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=["windows", "linux"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--file-version", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--objdump")
    parser.add_argument("--objcopy")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--strip")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    code, out = run([sys.executable, os.path.join(ROOT, "tools/make_package.py"), "--target",
                     args.target, "--build", args.build, "--version", args.version,
                     "--out", args.work] + (["--strip", args.strip] if args.strip else []))
    if code != 0:
        print(out)
        return 1
    package = out.strip().splitlines()[-1]
    suffix = "-windows-x86.zip" if args.target == "windows" else "-linux-x86.tar.gz"
    failures = []
    if os.path.basename(package) != "mailsift-%s%s" % (args.version, suffix):
        failures.append("package named %s" % package)
    unpacked = os.path.join(args.work, "unpacked")
    if args.target == "windows":
        with zipfile.ZipFile(package) as archive:
            names = archive.namelist()
            archive.extractall(unpacked)
    else:
        with tarfile.open(package) as archive:
            names = archive.getnames()
            archive.extractall(unpacked)
    if names != expected_names(args.target, args.version):
        failures.append("names %s, expected %s" % (names, expected_names(args.target, args.version)))
    folder = os.path.join(unpacked, "mailsift-%s" % args.version)
    readme = os.path.join(folder, "README.md")
    if os.path.isfile(readme):
        with open(readme) as f:
            text = f.read()
        # Every library the Linux files need beyond the loader, as Debian names it.
        for needed in ("libc6:i386", "libstdc++6:i386", "libgcc-s1:i386", "libssl3:i386"):
            if needed not in text:
                failures.append("the README does not name %s" % needed)
    host = os.path.join(folder, "mailsift-host" + (".exe" if args.target == "windows" else ""))
    if args.target == "linux":
        os.chmod(host, 0o755)
        os.chmod(os.path.join(folder, "mailsift-reference"), 0o755)
    emulator = [args.emulator] if args.emulator else []
    env = dict(os.environ)
    env.pop("MAILSIFT_PLUGIN_DIR", None)
    code, out = run(emulator + [host, "--version"], env)
    if out.strip() != "mailsift-host %s" % args.version:
        failures.append("host --version said %r" % out)
    if args.target == "windows":
        for name, description in (("email", "E-mail object"), ("wordsift", "Wordsift Object")):
            dll = os.path.join(folder, name + ".dll")
            code, out = run([sys.executable, os.path.join(ROOT, "tests/frame/check_version.py"),
                             args.objcopy, dll, name, description, "4d533031",
                             args.file_version, args.version])
            if code != 0:
                failures.append("%s version resource: %s" % (name, out))
            hooks = ["end-hooks"] if name == "wordsift" else []
            code, out = run(["sh", os.path.join(ROOT, "tests/frame/check_dll.sh"), args.objdump,
                             dll] + hooks)
            if code != 0:
                failures.append("%s exports/imports: %s" % (name, out))
    else:
        for name in ("email", "wordsift"):
            hooks = ["end-hooks"] if name == "wordsift" else []
            code, out = run(["sh", os.path.join(ROOT, "tests/frame/check_so.sh"),
                             os.path.join(folder, name + ".so")] + hooks)
            if code != 0:
                failures.append("%s exports: %s" % (name, out))
    # The host answers `reference` through the generator beside it, from the
    # plug-ins beside it: the packaged pages are what it makes.
    for name in ("email", "wordsift"):
        code, out = run(emulator + [host, "reference", name, "--check",
                                    os.path.join(folder, "docs", name + ".md")], env)
        if code != 0:
            failures.append("mailsift-host reference %s in the package: %s" % (name, out))
    work = os.path.join(args.work, "run")
    os.makedirs(work)
    code, out = run(emulator + [host, "--terse", os.path.join(folder, "examples/spell-check.script")],
                    env, work)
    if code != 0 or "Corrected: This sentence has two " not in out:
        failures.append("the spell-check example with the unpacked host:\n" + out)
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("%s: %d files, versions, entry points, imports and an example as expected" % (package, len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
