#!/usr/bin/env python3
"""Writes the example product's setup folder.

    make_example.py SOURCE OUTDIR MKPAYLOAD PROGRAM FILE...

SOURCE is examples/<product>/ (setup.cfg, LICENSE.TXT, payload/); PROGRAM is the product's built program, which
joins the payload under its own name; the FILEs (setup.exe and the language libraries) are copied beside
setup.cfg and join the payload too, so that the installed removal command finds them and the removal takes them
away again. The payload is put together in OUTDIR/payload.staging (texts with CR LF line ends) and MKPAYLOAD
(tools/mkpayload) makes setup.fil of it.
"""
import os
import shutil
import subprocess
import sys


def main():
    source, outdir, mkpayload, program, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    os.makedirs(outdir, exist_ok=True)
    for name in ("setup.cfg", "LICENSE.TXT"):
        shutil.copyfile(os.path.join(source, name), os.path.join(outdir, name))
    for f in files:
        shutil.copyfile(f, os.path.join(outdir, os.path.basename(f)))
    payload = os.path.join(source, "payload")
    staging = os.path.join(outdir, "payload.staging")
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(payload, staging)
    shutil.copyfile(program, os.path.join(staging, os.path.basename(program)))
    for f in files:
        shutil.copyfile(f, os.path.join(staging, os.path.basename(f)))
    for root, _, names in os.walk(staging):
        for n in names:
            if n.lower().endswith(".txt"):
                # Texts in the form the product's users read them in: lines ending in CR LF.
                path = os.path.join(root, n)
                with open(path, "rb") as f:
                    data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                with open(path, "wb") as f:
                    f.write(data)
    subprocess.run([mkpayload, "-q", staging, os.path.join(outdir, "setup.fil")], check=True)
    shutil.rmtree(staging)


if __name__ == "__main__":
    main()
