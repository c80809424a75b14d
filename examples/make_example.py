#!/usr/bin/env python3
"""Writes the example product's setup folder.

    make_example.py SOURCE OUTDIR PROGRAM FILE...

SOURCE is examples/<product>/ (setup.cfg, LICENSE.TXT, payload/); PROGRAM is the product's built program, which
joins the payload under its own name; the FILEs (setup.exe and the language libraries) are copied beside
setup.cfg. setup.fil is the payload zipped, folders as their own entries, names with '/' separators.
"""
import os
import shutil
import sys
import zipfile


def main():
    source, outdir, program, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    os.makedirs(outdir, exist_ok=True)
    for name in ("setup.cfg", "LICENSE.TXT"):
        shutil.copyfile(os.path.join(source, name), os.path.join(outdir, name))
    for f in files:
        shutil.copyfile(f, os.path.join(outdir, os.path.basename(f)))
    payload = os.path.join(source, "payload")
    target = os.path.join(outdir, "setup.fil")
    tmp = target + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(program, os.path.basename(program))
        for root, dirs, names in os.walk(payload):
            dirs.sort()
            rel = os.path.relpath(root, payload).replace(os.sep, "/")
            if rel != ".":
                z.write(root, rel + "/")
            for n in sorted(names):
                arc = n if rel == "." else rel + "/" + n
                path = os.path.join(root, n)
                if n.lower().endswith(".txt"):
                    # Texts in the form the product's users read them in: lines ending in CR LF.
                    with open(path, "rb") as f:
                        data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                    info = zipfile.ZipInfo.from_file(path, arc)
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, data)
                else:
                    z.write(path, arc)
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
