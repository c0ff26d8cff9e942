#!/usr/bin/python3
"""A private certificate authority for one test run (openssl command line).

  test_ca.py make --dir DIR       a fresh authority and the server certificates
  test_ca.py trust --dir DIR      adds the authority to the system's bundle
  test_ca.py untrust --dir DIR    removes what `trust` added
  test_ca.py name --dir DIR       makes mailsift.test a name of 127.0.0.1
  test_ca.py unname --dir DIR     removes what `name` added

`make` writes into DIR (RSA 2048 keys, made anew on every call):
  ca.pem                the authority the clients are to trust
  good.pem, good.key    for localhost and 127.0.0.1, signed by ca.pem
  other.pem, other.key  for other.mailsift.test only, signed by ca.pem
  expired.pem, .key     for localhost and 127.0.0.1, signed by ca.pem,
                        valid 2020-01-01 to 2021-01-01
  untrusted.pem, .key   for localhost and 127.0.0.1, signed by a second
                        authority nobody trusts (its key is discarded)
  wildcard.pem, .key    for *.mailsift.test, signed by ca.pem
  dh2048.pem, dh1024.pem  Diffie-Hellman groups for servers that offer DHE
and the hostile ones, each NAME.pem holding the server's certificate and
the issuer it presents after it (all under ca.pem unless said otherwise):
  ca_false_issuer       issued by an ordinary server certificate (CA:FALSE,
                        for attacker.test) that ca.pem signed
  no_basic_constraints  issued by an intermediate that has key usage
                        keyCertSign but no basicConstraints
  name_constrained      issued by an intermediate CA whose name constraints
                        permit example.org and 192.0.2.0/24 only
  tld_wildcard          for *.test, *.co.uk and *.0.0.1 only
  cn_only               common name localhost and no subject alternative name
  expired_intermediate  issued by an intermediate CA valid 2020 to 2021
  sha1_signed           for localhost and 127.0.0.1, signed with SHA-1
  rsa1024               for localhost and 127.0.0.1, with a 1,024-bit RSA key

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

`name` adds a line "127.0.0.1 mailsift.test" marked with a tag unique to
the run to /etc/hosts (under /tmp/mailsift-hosts.lock; the tag is in
DIR/hosts-entry while the line is there), so that concurrent runs each
hold a line of their own; without the right to write the file, and the
name not resolving already, it writes the reason to DIR/no-hosts-entry,
and the tests that connect to that name skip.
"""

import argparse
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import uuid

ANCHORS = "/usr/local/share/ca-certificates"
UPDATE = "/usr/sbin/update-ca-certificates"
LOCK = "/tmp/mailsift-ca.lock"
HOSTS = "/etc/hosts"
HOSTS_LOCK = "/tmp/mailsift-hosts.lock"
TEST_NAME = "mailsift.test"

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
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
{extensions}
"""

# The extensions of a server certificate for `names` (none: no subject
# alternative name at all).
SERVER = """\
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
"""
INTERMEDIATE = """\
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
"""
# An issuer that only key usage calls a CA.
NO_BASIC_CONSTRAINTS = """\
keyUsage = critical, keyCertSign, cRLSign
"""
CONSTRAINED = INTERMEDIATE + """\
nameConstraints = critical, permitted;DNS:example.org, permitted;IP:192.0.2.0/255.255.255.0
"""


def server(names):
    return SERVER + ("subjectAltName = %s\n" % names if names else "")


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(work, name, cert):
    key = os.path.join(work, name + ".key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
            "-days", "3", "-subj", "/CN=mailsift test authority %s" % uuid.uuid4().hex[:12],
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key


def sign(work, ca_cert, ca_key, out_dir, name, common_name, names, start=None, end=None,
         extensions=None, chain=(), bits=2048, digest="sha256"):
    """Writes out_dir/name.pem and name.key, signed by the authority, with
    the server extensions for `names` unless `extensions` says otherwise;
    the certificates of `chain` are appended to name.pem."""
    key = os.path.join(out_dir, name + ".key")
    csr = os.path.join(work, name + ".csr")
    openssl("req", "-new", "-newkey", "rsa:%d" % bits, "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=%s" % common_name)
    for f in ("index.txt",):
        open(os.path.join(work, f), "w").close()
    with open(os.path.join(work, "serial"), "w") as f:
        f.write(uuid.uuid4().hex[:16] + "\n")
    conf = os.path.join(work, "ca.cnf")
    with open(conf, "w") as f:
        f.write(CA_CONFIG.format(work=work, extensions=extensions or server(names)))
    dates = ["-startdate", start, "-enddate", end] if start else ["-days", "2"]
    openssl("ca", "-batch", "-notext", "-config", conf, "-extensions", "server", "-md", digest,
            "-cert", ca_cert, "-keyfile", ca_key, "-in", csr,
            "-out", os.path.join(out_dir, name + ".pem"), *dates)
    with open(os.path.join(out_dir, name + ".pem"), "a") as out:
        for issuer in chain:
            out.write(open(issuer).read())
    return os.path.join(out_dir, name + ".pem"), key


def make_hostile(work, ca, ca_key, out, local):
    """The chains and certificates a client must refuse."""
    def issuer(name, extensions, start=None, end=None):
        return sign(work, ca, ca_key, work, name, "mailsift test issuer " + name, None, start, end,
                    extensions=extensions)

    attacker = sign(work, ca, ca_key, work, "attacker", "attacker.test", "DNS:attacker.test")
    for name, (cert, key) in (
            ("ca_false_issuer", attacker),
            ("no_basic_constraints", issuer("nobc", NO_BASIC_CONSTRAINTS)),
            ("name_constrained", issuer("constrained", CONSTRAINED)),
            ("expired_intermediate", issuer("expired", INTERMEDIATE,
                                            "20200101000000Z", "20210101000000Z"))):
        sign(work, cert, key, out, name, "localhost", local, chain=(cert,))
    sign(work, ca, ca_key, out, "tld_wildcard", "*.test", "DNS:*.test,DNS:*.co.uk,DNS:*.0.0.1")
    sign(work, ca, ca_key, out, "cn_only", "localhost", None)
    sign(work, ca, ca_key, out, "sha1_signed", "localhost", local, digest="sha1")
    sign(work, ca, ca_key, out, "rsa1024", "localhost", local, bits=1024)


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
        sign(work, ca, ca_key, args.dir, "wildcard", "*.mailsift.test", "DNS:*.mailsift.test")
        make_hostile(work, ca, ca_key, args.dir, local)
        openssl("genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048",
                "-out", os.path.join(args.dir, "dh2048.pem"))
        openssl("dhparam", "-dsaparam", "-out", os.path.join(args.dir, "dh1024.pem"), "1024")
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


def name(args):
    marker = os.path.join(args.dir, "hosts-entry")
    refused = os.path.join(args.dir, "no-hosts-entry")
    unname(args)
    if os.path.exists(refused):
        os.remove(refused)
    # A line of this run's own even when the name resolves already (another
    # run's line goes when that run ends).
    tag = "mailsift-test-%s" % uuid.uuid4().hex
    try:
        with open(HOSTS_LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with open(HOSTS, "a") as hosts:
                hosts.write("127.0.0.1 %s  # %s\n" % (TEST_NAME, tag))
    except OSError as e:
        try:
            if socket.gethostbyname(TEST_NAME) == "127.0.0.1":
                return 0
        except OSError:
            pass
        note(refused, "%s cannot take the name %s: %s" % (HOSTS, TEST_NAME, e))
        return 0
    note(marker, tag)
    return 0


def unname(args):
    marker = os.path.join(args.dir, "hosts-entry")
    try:
        tag = open(marker).read().strip()
    except OSError:
        return 0
    with open(HOSTS_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with open(HOSTS) as hosts:
            lines = hosts.readlines()
        kept = [line for line in lines if not line.rstrip().endswith("# " + tag)]
        if kept != lines:
            with open(HOSTS, "w") as hosts:  # in place: the file may be a mount
                hosts.write("".join(kept))
    os.remove(marker)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["make", "trust", "untrust", "name", "unname"])
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    try:
        return {"make": make, "trust": trust, "untrust": untrust, "name": name,
                "unname": unname}[args.command](args)
    except subprocess.CalledProcessError as e:
        sys.stderr.write("%s failed: %s\n" % (" ".join(e.cmd), (e.stderr or b"").decode()))
        return 1


if __name__ == "__main__":
    sys.exit(main())
