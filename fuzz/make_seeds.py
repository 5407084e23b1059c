#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (run once; the files are kept
in the repository). Cipher blocks follow the stored format; archives are
password-protected zips made with Info-ZIP's zip, plus a few odd ones."""
import hashlib, os, struct, subprocess, tempfile, zipfile, zlib

KEY = 0x5a3c91e07d2b64f8
PASSWORD = "MOXAreadJSX_#plumbr987"
here = os.path.dirname(os.path.abspath(__file__))


def crc_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def block(plain, compress, integrity, rnd=0x5A):
    flags, payload = 0, plain
    if compress:
        payload = struct.pack(">I", len(plain)) + zlib.compress(plain, 9)
        flags |= 1
    check = b""
    if integrity == "crc":
        flags |= 2
        check = struct.pack(">H", crc_x25(payload))
    elif integrity == "sha1":
        flags |= 4
        check = hashlib.sha1(payload).digest()
    body = bytes([rnd]) + check + payload
    out, chain = bytearray(), 0
    for i, b in enumerate(body):
        e = b ^ ((KEY >> (8 * (i % 8))) & 0xFF) ^ chain
        out.append(e)
        chain = e
    return bytes([3, flags]) + bytes(out)


def main():
    cdir = os.path.join(here, "corpus", "cipher")
    os.makedirs(cdir, exist_ok=True)
    json = '{"uuid":"art-matin","sentences":[{"index":0,"start":500,"fr":"Je me lève.","zh":"我起床。"}]}'.encode()
    seeds = {
        "store.bin": block(json, True, "sha1"),
        "crc.bin": block(json, False, "crc"),
        "plain.bin": block(json, False, None),
        "compressed_crc.bin": block(json * 3, True, "crc"),
        "empty.bin": block(b"", False, None),
        "short.bin": bytes([3, 0, 0x77]),
    }
    for name, data in seeds.items():
        with open(os.path.join(cdir, name), "wb") as f:
            f.write(data)

    adir = os.path.join(here, "corpus", "archive")
    os.makedirs(adir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "img"))
        with open(os.path.join(tmp, "index.html"), "w") as f:
            f.write("<!DOCTYPE html><html><body><p class=\"sentence\">Bonjour.</p></body></html>\n")
        with open(os.path.join(tmp, "img", "a.txt"), "w") as f:
            f.write("x" * 300)
        for name, extra in (("deflated.zip", []), ("stored.zip", ["-0"])):
            target = os.path.join(adir, name)
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(["zip", "-q", "-X", "-r", "-P", PASSWORD] + extra +
                           [target, "index.html", "img"], cwd=tmp, check=True)
    # Unprotected, with names that try to leave the folder.
    with zipfile.ZipFile(os.path.join(adir, "slip.zip"), "w") as z:
        z.writestr("../up.txt", "x")
        z.writestr("/abs.txt", "x")
        z.writestr("ok/inner.txt", "x")


if __name__ == "__main__":
    main()
