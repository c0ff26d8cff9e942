#!/usr/bin/python3
"""check_includes.py ROOT | --self-test

Fails when a source file includes across a dependency rule of the tree
(email/README.md, common/README.md, host/README.md): each folder may include
only the folders listed for it below, and only platform/ includes the
operating system's headers. Prints one line per breach.
With --self-test, checks a small tree of its own in which every rule is
broken once (and kept once), so that a rule that stops biting fails too."""
import os
import re
import sys
import tempfile

# Folder -> the folders its files may include ("dir/" prefixes of the
# quoted include paths, from the root). The longest folder that holds a
# file decides. A quoted name without a folder is a file the build
# generates (mailsift_version.h, wordsift_unicode_tables.inc): allowed.
RULES = {
    "platform/": ["platform/"],
    "common/": ["common/", "platform/"],
    "frame/": ["frame/", "common/", "platform/"],
    "email/base/": ["email/base/", "common/", "frame/", "platform/"],
    "email/net/": ["email/net/", "email/base/", "common/", "frame/", "platform/"],
    "email/mime/": ["email/mime/", "email/base/", "common/", "frame/", "platform/"],
    "email/smtp/": ["email/smtp/", "email/net/", "email/base/", "common/", "frame/", "platform/"],
    # IMAP offers the POP3 session's commands: it fills the same MailContent.
    "email/imap/": ["email/imap/", "email/pop3/mail_content.h", "email/net/", "email/base/",
                    "common/", "frame/", "platform/"],
    "email/pop3/": ["email/pop3/", "email/mime/", "email/net/", "email/base/", "common/", "frame/",
                    "platform/"],
    "email/": ["email/", "common/", "frame/", "platform/"],
    "wordsift/": ["wordsift/", "common/", "frame/", "platform/"],
    # The host knows a plug-in only as a file.
    "host/": ["host/", "frame/", "platform/"],
    # The reference generator reads the plug-ins' description records.
    "reference/": ["reference/", "host/", "frame/", "platform/", "email/routine_descriptions.h",
                   "wordsift/routine_descriptions.h"],
}

# Headers of the operating system (and of the TLS library): platform/ only.
OS_HEADER = re.compile(r"^(windows|winsock2?|ws2[a-z0-9_]*|wincrypt|schannel|security|sspi|"
                       r"rpc|io|direct|process|unistd|pthread|dlfcn|fcntl|poll|iconv|netdb|"
                       r"termios|signal|sys/.*|netinet/.*|arpa/.*|openssl/.*)\.h$", re.I)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = (".cc", ".h", ".inc")


def folder_rule(path):
    best = None
    for folder in RULES:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    breaches = []
    for folder in sorted({f.split("/")[0] for f in RULES}):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                rule = folder_rule(path)
                with open(full, encoding="latin-1") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == "<":
                            if rule != "platform/" and OS_HEADER.match(target):
                                breaches.append("%s:%d: <%s> (only platform/ includes system headers)"
                                                % (path, number, target))
                        elif "/" in target and not any(target.startswith(p) for p in RULES[rule]):
                            breaches.append("%s:%d: \"%s\" (%s may include only %s)"
                                            % (path, number, target, rule, ", ".join(RULES[rule])))
    return breaches


def self_test():
    # (file, its include, whether it breaks a rule)
    cases = [
        ("wordsift/a.cc", '"email/base/debug.h"', True),
        ("wordsift/b.cc", '"common/debug_log.h"', False),
        ("host/c.cc", '"email/routine_descriptions.h"', True),
        ("host/d.cc", '"wordsift/dictionary.h"', True),
        ("host/e.cc", '"frame/frame.h"', False),
        ("host/s.cc", '"mailsift_version.h"', False),
        ("common/f.cc", '"frame/frame.h"', True),
        ("common/g.cc", '"email/base/x.h"', True),
        ("email/pop3/h.cc", '"email/smtp/smtp_reply.h"', True),
        ("email/mime/i.cc", '"email/pop3/mail_content.h"', True),
        ("email/net/j.cc", '"email/email_object.h"', True),
        ("email/smtp/k.cc", '"email/net/reply_buffer.h"', False),
        ("email/l.cc", '"email/pop3/pop3_session.h"', False),
        ("email/net/m.cc", "<winsock2.h>", True),
        ("wordsift/n.cc", "<sys/stat.h>", True),
        ("platform/o.cc", "<windows.h>", False),
        ("frame/p.h", "<cstdint>", False),
        ("reference/q.cc", '"email/routine_descriptions.h"', False),
        ("reference/r.cc", '"email/smtp/smtp_session.h"', True),
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, include, _ in cases:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("// fixture\n#include %s\n" % include)
        found = {b.split(":")[0] for b in check(root)}
    failures = 0
    for path, include, breaks in cases:
        if (path in found) != breaks:
            print("self-test: %s including %s %s" % (path, include,
                  "was not caught" if breaks else "was refused"))
            failures += 1
    print("self-test: %d cases, %d wrong" % (len(cases), failures))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    breaches = check(sys.argv[1])
    for breach in breaches:
        print(breach)
    print("%d include(s) across a dependency rule" % len(breaches))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
