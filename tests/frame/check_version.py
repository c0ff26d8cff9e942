#!/usr/bin/python3
"""check_version.py OBJCOPY DLL NAME DESCRIPTION [RAW200HEX [FILEVERSION [PRODUCTVERSION]]]:
the DLL's version resource says file and product version 1.0.0.0, file
version text FILEVERSION ("2.00" when not given), product version text
PRODUCTVERSION (when given), the object's name as description and NAME in
capitals as internal name; raw data 200 is four bytes (the given ones)."""
import os
import struct
import subprocess
import sys
import tempfile


def resource_section(objcopy, dll):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "rsrc.bin")
        subprocess.run([objcopy, "-O", "binary", "--only-section=.rsrc", dll, out], check=True)
        with open(out, "rb") as f:
            return f.read()


def version_value(data, key):
    """The text after `key` in a StringFileInfo block (UTF-16LE, aligned)."""
    pattern = (key + "\0").encode("utf-16-le")
    at = data.find(pattern)
    if at < 0:
        return None
    at += len(pattern)
    at += (4 - at % 4) % 4 if at % 2 == 0 else 0
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def section_address(objcopy, dll):
    objdump = objcopy.replace("objcopy", "objdump")
    out = subprocess.run([objdump, "-h", dll], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) > 3 and fields[1] == ".rsrc":
            return int(fields[3], 16) - image_base(objdump, dll)
    raise SystemExit("no .rsrc section")


def image_base(objdump, dll):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("ImageBase"):
            return int(line.split()[1], 16)
    return 0


def find_entry(data, directory, wanted):
    named, ids = struct.unpack("<HH", data[directory + 12:directory + 16])
    for i in range(named + ids):
        entry = directory + 16 + 8 * i
        ident, offset = struct.unpack("<II", data[entry:entry + 8])
        if wanted is None or ident == wanted:
            return offset
    return None


def raw_data_200(data, rva_base):
    """Bytes of RCDATA resource 200 (type 10), first language."""
    level = find_entry(data, 0, 10)
    level = level is not None and find_entry(data, level & 0x7FFFFFFF, 200)
    level = level and find_entry(data, level & 0x7FFFFFFF, None)
    if not level:
        return None
    rva, size = struct.unpack("<II", data[level:level + 8])
    return data[rva - rva_base:rva - rva_base + size]


def main():
    objcopy, dll, name, description = sys.argv[1:5]
    data = resource_section(objcopy, dll)
    failures = []
    sig = data.find(struct.pack("<I", 0xFEEF04BD))
    if sig < 0:
        failures.append("no fixed version info")
    else:
        fms, fls, pms, pls = struct.unpack("<IIII", data[sig + 8:sig + 24])
        if (fms, fls, pms, pls) != (0x00010000, 0, 0x00010000, 0):
            failures.append("fixed versions %08x.%08x / %08x.%08x" % (fms, fls, pms, pls))
    expected = {"FileVersion": sys.argv[6] if len(sys.argv) > 6 else "2.00",
                "FileDescription": description, "InternalName": name.upper()}
    if len(sys.argv) > 7:
        expected["ProductVersion"] = sys.argv[7]
    for key, value in expected.items():
        got = version_value(data, key)
        if got != value:
            failures.append("%s is %r, expected %r" % (key, got, value))
    raw = raw_data_200(data, section_address(objcopy, dll))
    if raw is None or len(raw) != 4:
        failures.append("raw data 200 is %r, expected four bytes" % (raw,))
    elif len(sys.argv) > 5 and raw.hex() != sys.argv[5]:
        failures.append("raw data 200 is %s, expected %s" % (raw.hex(), sys.argv[5]))
    for failure in failures:
        print(failure)
    if not failures:
        print("%s: version resource as expected" % dll)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
