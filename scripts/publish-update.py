#!/usr/bin/env python3
"""Writes the two answers of Kalpenor's update service for a release file, and its signature.

    scripts/publish-update.py --file build-release/bin/Kalpenor --version 1.0.3.50 \
        --url https://updates.example.org/files/Kalpenor-1.0.3.50 --author Zorvane \
        --mail contact@example.org --page https://example.org/ --comment-file NOTES \
        --key ~/keys/kalpenor-update.pem --out site

writes site/update/infosver-Kalpenor.txt (the answer to getinfo.php?infosver=Kalpenor),
site/update/infosupd-Kalpenor.txt (the answer to getinfo.php?infosupd=Kalpenor),
site/update/getinfo.php, which serves them on a web server that runs PHP, and
site/files/Kalpenor-1.0.3.50.sig, the release's signature file: it must be served at the download
address followed by ".sig". It holds two lines, each ended by a line feed: the statement
"Kalpenor 1.0.3.50 <SHA-256 of the file, lowercase hexadecimal>", then the base64 Ed25519 signature of
that line (without its line feed) made with the private key. The program installs the release only
when that signature verifies against the public key it was built with, the file's SHA-256 is the one
signed, the version signed is the one announced, and it is newer than the running program. See
README.md.
"""

import argparse
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import urlparse

PRODUCT = "Kalpenor"
# The program reads every version part as a signed 16-bit number: a larger part would compare as older.
MAX_PART = 32767
# The updater holds the size as a signed 32-bit number.
MAX_SIZE = 2**31 - 1
# The updater reads at most 15 characters of the announced version: a longer one never matches the signed one.
MAX_VERSION_LENGTH = 15

GETINFO_PHP = """<?php
// Kalpenor's update service: answers getinfo.php?infosver=Kalpenor and getinfo.php?infosupd=Kalpenor
// with the files written by scripts/publish-update.py.
header('Content-Type: text/plain; charset=utf-8');
header('Cache-Control: no-store');
foreach (array('infosver', 'infosupd') as $key) {
    if (isset($_GET[$key]) && $_GET[$key] === 'Kalpenor') {
        readfile(__DIR__ . '/' . $key . '-Kalpenor.txt');
        exit;
    }
}
http_response_code(404);
"""


def fail(message):
    sys.exit("publish-update: " + message)


def check_value(name, value):
    # Blanks, line breaks and "#" separate the answer's items: one of them inside a value would move
    # every later item.
    if not value or re.search(r"[\x00-\x20#]", value):
        fail(f"{name} must be non-empty, without blanks, control characters or '#': {value!r}")
    return value


def openssl(*args, data=None):
    """Runs the openssl tool; its standard output, or the end of the script with its error."""
    tool = shutil.which("openssl")
    if not tool:
        fail("the openssl tool is needed to sign the release (Debian package openssl)")
    run = subprocess.run([tool, *args], input=data, capture_output=True)
    if run.returncode != 0:
        fail(f"openssl {args[0]} failed: {run.stderr.decode(errors='replace').strip()}")
    return run.stdout


def public_key_hex(key):
    """The 32 bytes of the key's Ed25519 public half in hexadecimal, as KALPENOR_UPDATE_PUBLIC_KEY holds it."""
    der = openssl("pkey", "-in", key, "-pubout", "-outform", "DER")
    # The DER form of an Ed25519 public key is a fixed 12-byte header and the 32 bytes of the key.
    if len(der) != 44 or not der.startswith(bytes.fromhex("302a300506032b6570032100")):
        fail(f"{key} is not an Ed25519 private key")
    return der[12:].hex()


def statement(version, data):
    """The line the release's signature vouches for: what the release is, not only its bytes."""
    return f"{PRODUCT} {version} {hashlib.sha256(data).hexdigest()}".encode("ascii")


def signature_file(key, version, data):
    """The statement line, then its base64 Ed25519 signature, each ended by a line feed."""
    line = statement(version, data)
    return line + b"\n" + base64.b64encode(sign(key, line)) + b"\n"


def sign(key, data):
    """The 64-byte Ed25519 signature of data."""
    with tempfile.TemporaryDirectory() as folder:
        message = os.path.join(folder, "release")
        with open(message, "wb") as f:
            f.write(data)
        signature = openssl("pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", message)
    if len(signature) != 64:
        fail("openssl did not give an Ed25519 signature")
    return signature


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file", required=True, help="the release's program file")
    parser.add_argument("--version", required=True, help="its version, a.b.c.d")
    parser.add_argument("--url", required=True, help="where the program downloads it from (https://)")
    parser.add_argument("--author", required=True)
    parser.add_argument("--mail", required=True)
    parser.add_argument("--page", required=True, help="the project's web page")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--comment", default="", help="the release notes")
    group.add_argument("--comment-file", help="a UTF-8 file holding the release notes")
    parser.add_argument("--key", required=True,
                        help="the Ed25519 private key (PEM) whose public half the program was built with")
    parser.add_argument("--out", default=".",
                        help="folder that receives update/ and files/ (default: the current one)")
    parser.add_argument("--allow-http", action="store_true",
                        help="accept an http:// address (a local service only: the program refuses it "
                             "from an https:// service)")
    args = parser.parse_args()

    parts = args.version.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) <= MAX_PART for p in parts):
        fail(f"the version must be four numbers from 0 to {MAX_PART}, a.b.c.d: {args.version!r}")
    version = ".".join(str(int(p)) for p in parts)
    if len(version) > MAX_VERSION_LENGTH:
        fail(f"the version must be at most {MAX_VERSION_LENGTH} characters: {version!r}")

    url = check_value("--url", args.url)
    if not (url.startswith("https://") or (args.allow_http and url.startswith("http://"))):
        fail(f"the address must start with https:// (http:// only with --allow-http): {url!r}")
    author = check_value("--author", args.author)
    mail = check_value("--mail", args.mail)
    page = check_value("--page", args.page)

    try:
        with open(args.file, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(f"cannot read {args.file}: {e.strerror}")
    if len(data) > MAX_SIZE:
        fail(f"{args.file} is larger than {MAX_SIZE} bytes")
    md5 = hashlib.md5(data).hexdigest().upper()
    key_hex = public_key_hex(args.key)
    signature = signature_file(args.key, version, data)
    signature_name = os.path.basename(urlparse(url).path) + ".sig"
    if signature_name == ".sig":
        fail(f"the address names no file: {url!r}")

    if args.comment_file:
        try:
            with open(args.comment_file, encoding="utf-8") as f:
                comment = f.read()
        except (OSError, UnicodeDecodeError) as e:
            fail(f"cannot read {args.comment_file}: {e}")
    else:
        comment = args.comment
    # Line breaks inside the notes become CR LF, as the notes file holds them; none at the end.
    comment = comment.replace("\r\n", "\n").rstrip("\n").replace("\n", "\r\n")

    info = (f"version#{version}#file#{url}#size#{len(data)}#md5#{md5}#author#{author}"
            f"#mail#{mail}#page#{page}#comment#")
    # The program drops the answer's last character from the notes: a line break after them. With no
    # notes the answer ends on the label's "#", which stands for an empty last item.
    if comment:
        info += comment + "\n"

    update = os.path.join(args.out, "update")
    files = {
        os.path.join(args.out, "files", signature_name): signature,
        os.path.join(update, f"infosver-{PRODUCT}.txt"): (version + "\n").encode("utf-8"),
        os.path.join(update, f"infosupd-{PRODUCT}.txt"): info.encode("utf-8"),
        os.path.join(update, "getinfo.php"): GETINFO_PHP.encode("utf-8"),
    }
    for path, content in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        temporary = path + ".tmp"
        with open(temporary, "wb") as f:
            f.write(content)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
        print(path)
    print(f"signed with the key whose public half is {key_hex}: the program must be built with "
          f"-DKALPENOR_UPDATE_PUBLIC_KEY={key_hex}")


if __name__ == "__main__":
    main()
