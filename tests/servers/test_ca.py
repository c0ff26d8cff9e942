#!/usr/bin/python3
"""A private certificate authority for one test run (openssl command line).

  test_ca.py make --dir DIR       a fresh authority and the server certificates
  test_ca.py trust --dir DIR      adds the authority to the system's bundle
  test_ca.py untrust --dir DIR    removes what `trust` added

`make` writes into DIR (RSA 2048 keys, made anew on every call):
  ca.pem                the authority the clients are to trust
  good.pem, good.key    for localhost and 127.0.0.1, signed by ca.pem
  other.pem, other.key  for other.mailsift.test only, signed by ca.pem
  expired.pem, .key     for localhost and 127.0.0.1, signed by ca.pem,
                        valid 2020-01-01 to 2021-01-01
  untrusted.pem, .key   for localhost and 127.0.0.1, signed by a second
                        authority nobody trusts (its key is discarded)

On Linux the clients trust ca.pem through SSL_CERT_FILE. Programs under
Wine read the system's bundle (/etc/ssl/certs/ca-certificates.crt) into
their ROOT store, so `trust` copies ca.pem to
/usr/local/share/ca-certificates/ under a name unique to this run and runs
update-ca-certificates; `untrust` removes only that file and rebuilds the
bundle (--fresh). Both hold /tmp/mailsift-ca.lock while the bundle changes,
so that concurrent runs do not interleave. `trust` needs root: without it,
it writes DIR/no-system-trust with the reason and succeeds, and the tests
that need the system's trust skip. DIR/system-trust names the installed
file while it is installed.
"""

import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

ANCHORS = "/usr/local/share/ca-certificates"
UPDATE = "/usr/sbin/update-ca-certificates"
LOCK = "/tmp/mailsift-ca.lock"

CA_CONFIG = """\
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = {work}
database = {work}/index.txt
new_certs_dir = {work}
serial = {work}/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[ any ]
commonName = supplied
[ server ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = {names}
"""


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(work, name, cert):
    key = os.path.join(work, name + ".key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
            "-days", "2", "-subj", "/CN=mailsift test authority %s" % uuid.uuid4().hex[:12],
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key


def sign(work, ca_cert, ca_key, out_dir, name, common_name, names, start=None, end=None):
    """Writes out_dir/name.pem and name.key, signed by the authority."""
    key = os.path.join(out_dir, name + ".key")
    csr = os.path.join(work, name + ".csr")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=%s" % common_name)
    for f in ("index.txt",):
        open(os.path.join(work, f), "w").close()
    with open(os.path.join(work, "serial"), "w") as f:
        f.write(uuid.uuid4().hex[:16] + "\n")
    conf = os.path.join(work, "ca.cnf")
    with open(conf, "w") as f:
        f.write(CA_CONFIG.format(work=work, names=names))
    dates = ["-startdate", start, "-enddate", end] if start else ["-days", "2"]
    openssl("ca", "-batch", "-notext", "-config", conf, "-extensions", "server",
            "-cert", ca_cert, "-keyfile", ca_key, "-in", csr,
            "-out", os.path.join(out_dir, name + ".pem"), *dates)


def make(args):
    os.makedirs(args.dir, exist_ok=True)
    for name in os.listdir(args.dir):
        if name.endswith((".pem", ".key")):
            os.remove(os.path.join(args.dir, name))
    local = "DNS:localhost,IP:127.0.0.1"
    with tempfile.TemporaryDirectory() as work:
        ca = os.path.join(args.dir, "ca.pem")
        ca_key = make_authority(work, "ca", ca)
        sign(work, ca, ca_key, args.dir, "good", "localhost", local)
        sign(work, ca, ca_key, args.dir, "other", "other.mailsift.test", "DNS:other.mailsift.test")
        sign(work, ca, ca_key, args.dir, "expired", "localhost", local,
             "20200101000000Z", "20210101000000Z")
        rogue = os.path.join(work, "rogue.pem")
        rogue_key = make_authority(work, "rogue", rogue)
        sign(work, rogue, rogue_key, args.dir, "untrusted", "localhost", local)
    # The authority's key lived only in the temporary folder.
    return 0


def locked_update(*flags):
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run([UPDATE] + list(flags), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def note(path, text):
    with open(path, "w") as f:
        f.write(text + "\n")


def trust(args):
    marker = os.path.join(args.dir, "system-trust")
    refused = os.path.join(args.dir, "no-system-trust")
    untrust(args)
    if os.path.exists(refused):
        os.remove(refused)
    if os.geteuid() != 0:
        note(refused, "not root: the test authority cannot be added to the system's trust store")
        return 0
    if not os.path.isfile(UPDATE) or not os.path.isdir(ANCHORS):
        note(refused, "no update-ca-certificates: the system's trust store cannot take the test authority")
        return 0
    anchor = os.path.join(ANCHORS, "mailsift-test-%s.crt" % uuid.uuid4().hex)
    shutil.copyfile(os.path.join(args.dir, "ca.pem"), anchor)
    note(marker, anchor)
    locked_update()
    return 0


def untrust(args):
    marker = os.path.join(args.dir, "system-trust")
    try:
        anchor = open(marker).read().strip()
    except OSError:
        return 0
    if os.path.dirname(anchor) == ANCHORS and os.path.basename(anchor).startswith("mailsift-test-"):
        if os.path.exists(anchor):
            os.remove(anchor)
        locked_update("--fresh")
    os.remove(marker)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["make", "trust", "untrust"])
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    try:
        return {"make": make, "trust": trust, "untrust": untrust}[args.command](args)
    except subprocess.CalledProcessError as e:
        sys.stderr.write("%s failed: %s\n" % (" ".join(e.cmd), (e.stderr or b"").decode()))
        return 1


if __name__ == "__main__":
    sys.exit(main())
