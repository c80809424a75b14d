#!/usr/bin/env python3
"""Writes the archive reader's test archives, good and hostile, byte by byte.

    make_archives.py OUTDIR                      test archives and OUTDIR/cases.txt
    make_archives.py bench OUT.zip ENTRIES MB    a benchmark archive

cases.txt has one line per archive, fields separated by tabs:
    file, expectation ("ok", "list" = opened and not extracted, "open" = refused when opened,
    "extract" = one entry refused),
    the refused entry (extract only, else "-"), a piece of the expected reason.
good.expected lists what good.zip extracts to: name, "D" or "F", size and CRC-32 of files.
Every hostile archive holds one thing wrong and otherwise is made like the good ones, so that the reason
found is the one meant. Archives are written by hand so that any field can be made to disagree.
"""
import os
import random
import struct
import sys
import zlib

DOS_TIME = (12 << 11) | (34 << 5) | (56 // 2)
DOS_DATE = ((2024 - 1980) << 9) | (5 << 5) | 17


def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class E:
    """One entry; l_* and c_* override fields of the local header and of the directory entry."""

    def __init__(self, name, data=b"", method=8, flags=0, **kw):
        self.name = name.encode("cp1252") if isinstance(name, str) else name
        self.data = data
        self.method = method
        self.flags = flags
        self.comp = kw.pop("comp", None)
        self.crc = kw.pop("crc", zlib.crc32(data) & 0xFFFFFFFF)
        self.usize = kw.pop("usize", len(data))
        self.descriptor = kw.pop("descriptor", None)  # None, "sig", "nosig", "sig64"
        self.dcrc = kw.pop("dcrc", None)  # CRC written in the descriptor, when it is to disagree
        self.zip64 = kw.pop("zip64", False)
        self.local = {k[2:]: v for k, v in kw.items() if k.startswith("l_")}
        self.central = {k[2:]: v for k, v in kw.items() if k.startswith("c_")}
        extra = set(kw) - {k for k in kw if k.startswith(("l_", "c_"))}
        assert not extra, extra
        if self.descriptor:
            self.flags |= 8

    def payload(self):
        if self.comp is not None:
            return self.comp
        return deflate(self.data) if self.method == 8 else self.data


def build(entries, comment=b"", zip64_end=False, end=None, prefix=b"", suffix=b"", gap_before_cd=b""):
    """The archive's bytes. end overrides fields of the end record."""
    out = bytearray(prefix)
    dirs = []
    for e in entries:
        offset = len(out)
        comp = e.payload()
        crc, csize, usize = e.crc, len(comp), e.usize
        lf = dict(sig=0x04034B50, ver=45 if e.zip64 else 20, flags=e.flags, method=e.method, time=DOS_TIME,
                  date=DOS_DATE, crc=crc, csize=csize, usize=usize, name=e.name, extra=b"")
        if e.descriptor:
            lf.update(crc=0, csize=0, usize=0)
        if e.zip64 and not e.descriptor:
            lf.update(csize=0xFFFFFFFF, usize=0xFFFFFFFF, extra=struct.pack("<HHQQ", 1, 16, usize, csize))
        lf.update(e.local)
        out += struct.pack("<IHHHHHIIIHH", lf["sig"], lf["ver"], lf["flags"], lf["method"], lf["time"], lf["date"],
                           lf["crc"], lf["csize"], lf["usize"], len(lf["name"]), len(lf["extra"]))
        out += lf["name"] + lf["extra"] + comp
        dcrc = crc if e.dcrc is None else e.dcrc
        if e.descriptor == "sig":
            out += struct.pack("<IIII", 0x08074B50, dcrc, csize, usize)
        elif e.descriptor == "nosig":
            out += struct.pack("<III", dcrc, csize, usize)
        elif e.descriptor == "sig64":
            out += struct.pack("<IIQQ", 0x08074B50, dcrc, csize, usize)
        cf = dict(sig=0x02014B50, made=(3 << 8) | 30, ver=lf["ver"], flags=e.flags, method=e.method, time=DOS_TIME,
                  date=DOS_DATE, crc=crc, csize=csize, usize=usize, name=e.name, extra=b"", comment=b"", disk=0,
                  iattr=0, eattr=0o100644 << 16, offset=offset)
        if e.zip64:
            cf.update(csize=0xFFFFFFFF, usize=0xFFFFFFFF, offset=0xFFFFFFFF,
                      extra=struct.pack("<HHQQQ", 1, 24, usize, csize, offset))
        if e.name.endswith(b"/"):
            cf["eattr"] = (0o40755 << 16) | 0x10
        cf.update(e.central)
        dirs.append(cf)
    out += gap_before_cd
    cd_offset = len(out)
    for cf in dirs:
        out += struct.pack("<IHHHHHHIIIHHHHHII", cf["sig"], cf["made"], cf["ver"], cf["flags"], cf["method"],
                           cf["time"], cf["date"], cf["crc"], cf["csize"], cf["usize"], len(cf["name"]),
                           len(cf["extra"]), len(cf["comment"]), cf["disk"], cf["iattr"], cf["eattr"], cf["offset"])
        out += cf["name"] + cf["extra"] + cf["comment"]
    cd_size = len(out) - cd_offset
    ef = dict(sig=0x06054B50, disk=0, cddisk=0, countdisk=len(dirs), count=len(dirs), cdsize=cd_size,
              cdoffset=cd_offset, commentlen=len(comment))
    if zip64_end:
        z64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(dirs), len(dirs), cd_size, cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, z64, 1)
        ef.update(countdisk=0xFFFF, count=0xFFFF, cdsize=0xFFFFFFFF, cdoffset=0xFFFFFFFF)
    ef.update(end or {})
    out += struct.pack("<IHHHHIIH", ef["sig"], ef["disk"], ef["cddisk"], ef["countdisk"], ef["count"], ef["cdsize"],
                       ef["cdoffset"], ef["commentlen"])
    out += comment + suffix
    return bytes(out)


TEXT = b"The quick brown fox jumps over the lazy dog.\r\n" * 40


def good_entries():
    rnd = random.Random(7)
    return [
        E("readme.txt", TEXT),
        E("bin/", b"", method=0),
        E("bin/app.exe", bytes(rnd.getrandbits(8) for _ in range(5000)), method=0),
        E("bin/empty.dat", b"", method=0),
        E("bin/zero.dat", b"", method=8),
        E("docs/deep/er/notes.txt", TEXT[:333]),
        E("docs/caf\xe9.txt", b"cp1252 name"),
        E("na\u00efve.txt".encode("utf-8"), b"utf-8 name", flags=0x800),
        E(b"win\\path.txt", b"written with a backslash"),
    ]


# For the overwrite rules: every file says what it is, so that a test sees whether it was replaced.
OVERWRITE_NAMES = ["readme.txt", "options/standard.cfg", "options/other.cfg", "options/x.ini", "bin/app.exe",
                   "data/a1.dat", "data/b2.dat", "data/[x].txt", "bin/"]


def cases():
    """(file, bytes, expectation, entry, reason)"""
    ok = E("ok.txt", b"fine\r\n")
    c = []

    def add(name, data, expect="open", entry="-", reason=""):
        c.append((name, data, expect, entry, reason))

    # -- good archives
    add("good.zip", build(good_entries()), "ok")
    add("empty.zip", build([]), "ok")
    add("descriptor.zip", build([E("a.txt", TEXT, descriptor="sig"), E("b.txt", TEXT[:99], descriptor="nosig"),
                                 E("c.bin", TEXT, method=0, descriptor="sig"), E("d.txt", TEXT, descriptor="sig64")]),
        "ok")
    add("zip64.zip", build([E("a.txt", TEXT, zip64=True), E("b/c.txt", TEXT[:10], zip64=True, method=0),
                            E("d.txt", TEXT, zip64=True, descriptor="sig64")], zip64_end=True), "ok")
    add("overwrite.zip", build([E(n, b"" if n.endswith("/") else b"new " + n.encode(), method=0 if n.endswith("/") else 8)
                                for n in OVERWRITE_NAMES]), "ok")
    add("comment.zip", build([ok], comment=b"made for the tests"), "ok")
    add("many.zip", build([E("f%03d/file%04d.txt" % (i // 50, i), b"entry %d\r\n" % i) for i in range(300)]), "ok")
    # The longest name; listed only, as below most folders it makes a path longer than Windows allows.
    add("longname.zip", build([E("d" * 100 + "/" + "n" * 154 + ".txt", b"x")]), "list")

    # -- structure
    one = build([ok, E("two.txt", TEXT)])
    add("end-twice.zip", build([ok], comment=b"x" * 10 + build([E("c.txt", b"c")])), reason="more than one end record")
    add("end-not-last.zip", one + b"\0" * 7, reason="end record not at the end")
    add("end-comment-long.zip", build([ok], comment=b"abc", end={"commentlen": 9}), reason="end record not at the end")
    add("end-sig-in-comment.zip", build([ok], comment=b"PK\x05\x06 inside"), reason="comment holds an end record")
    add("end-missing.zip", one[:-22], reason="no end record")
    add("cd-offset.zip", build([ok], end={"cdoffset": 1}), reason="disagree with the end record")
    add("cd-size.zip", build([ok, E("two.txt", TEXT)], end={"cdsize": 50}), reason="disagree with the end record")
    add("count-low.zip", build([ok, E("two.txt", TEXT)], end={"count": 1, "countdisk": 1}),
        reason="directory holds more than")
    add("count-high.zip", build([ok, E("two.txt", TEXT)], end={"count": 3, "countdisk": 3}),
        reason="too small for 3 entries")
    add("count-disk.zip", build([ok, E("two.txt", TEXT)], end={"countdisk": 1}), reason="counts of the end record")
    add("multidisk.zip", build([ok], end={"disk": 1, "cddisk": 1}), reason="more than one disk")
    add("junk-start.zip", build([ok], prefix=b"MZ junk"), reason="unknown bytes at the start")
    add("gap-before-cd.zip", build([ok], gap_before_cd=b"\0" * 16), reason="unknown bytes between this entry and the directory")
    add("zip64-disagree.zip", build([E("a.txt", TEXT, zip64=True)], zip64_end=True, end={"count": 2, "countdisk": 2}),
        reason="ZIP64 end record disagree")
    add("zip64-extra-missing.zip", build([E("a.txt", TEXT, c_csize=0xFFFFFFFF)]), reason="ZIP64 extra field missing")
    add("extra-malformed.zip", build([E("a.txt", TEXT, c_extra=b"\x55\x54\x09\x00abc")]), reason="malformed extra field")
    add("local-sig.zip", build([ok, E("two.txt", TEXT, l_sig=0x04034B51)]), reason="bad local header signature")
    add("local-name.zip", build([ok, E("two.txt", TEXT, l_name=b"TWO.txt")]), reason="local header name disagrees")
    add("local-method.zip", build([ok, E("two.txt", TEXT, l_method=0)]), reason="local header method disagrees")
    add("local-flags.zip", build([ok, E("two.txt", TEXT, l_flags=2)]), reason="local header flags disagree")
    add("local-time.zip", build([ok, E("two.txt", TEXT, l_time=0)]), reason="local header time disagrees")
    add("local-crc.zip", build([ok, E("two.txt", TEXT, l_crc=1)]), reason="local header sizes or CRC disagree")
    add("local-size.zip", build([ok, E("two.txt", TEXT, l_usize=5)]), reason="local header sizes or CRC disagree")
    add("descriptor-bad.zip", build([ok, E("two.txt", TEXT, descriptor="sig", dcrc=7)]),
        reason="data descriptor disagrees")
    add("descriptor-missing.zip", build([ok, E("two.txt", TEXT, flags=8), E("three.txt", TEXT)]),
        reason="data descriptor missing")
    add("cut-middle.zip", one[:40] + one[50:], reason="")
    # Overlap bombs: two entries sharing one local header, and one entry's data holding the next entry.
    add("overlap-same.zip", build([E("a.txt", TEXT), E("b.txt", TEXT, l_name=b"a.txt", c_offset=0)]),
        reason="overlaps")
    add("overlap-nested.zip", _nested(), reason="data overlaps entry")
    add("overlap-dir.zip", _into_directory(), reason="overlaps the directory")

    # -- names: each in an archive whose first entry is fine, so that nothing at all may be written
    names = [
        ("dotdot", b"../evil.txt", "'..' component"),
        ("dotdot-deep", b"a/b/../../../evil.txt", "'..' component"),
        ("dotdot-back", b"..\\evil.txt", "'..' component"),
        ("dot", b"./a.txt", "'.' component"),
        ("abs", b"/etc/evil.txt", "absolute path"),
        ("abs-back", b"\\Windows\\evil.txt", "absolute path"),
        ("unc", b"\\\\server\\share\\evil.txt", "absolute path"),
        ("unc-fwd", b"//server/share/evil.txt", "absolute path"),
        ("long-unc", b"\\\\?\\C:\\evil.txt", "absolute path"),
        ("drive", b"C:evil.txt", "drive letter"),
        ("drive-abs", b"C:/evil.txt", "drive letter"),
        ("stream", b"readme.txt:hidden", "':' in the name"),
        ("con", b"CON", "reserved device name"),
        ("con-ext", b"con.txt", "reserved device name"),
        ("nul-dir", b"sub/NUL/x.txt", "reserved device name"),
        ("nul-blank", b"nul .txt", "reserved device name"),
        ("aux", b"Aux.tar.gz", "reserved device name"),
        ("prn", b"PRN", "reserved device name"),
        ("com1", b"COM1", "reserved device name"),
        ("com9", b"com9.log", "reserved device name"),
        ("com-sup", b"COM\xb9.txt", "reserved device name"),
        ("lpt1", b"LPT1", "reserved device name"),
        ("lpt9", b"lpt9.doc", "reserved device name"),
        ("conin", b"CONIN$", "reserved device name"),
        ("dot-end", b"readme.", "trailing dot or space"),
        ("blank-end", b"readme ", "trailing dot or space"),
        ("dot-folder", b"folder./x.txt", "trailing dot or space"),
        ("control", b"bell\x07.txt", "control character"),
        ("tab", b"a\tb.txt", "control character"),
        ("newline", b"a\nb.txt", "control character"),
        ("empty", b"", "empty name"),
        ("slash-slash", b"a//b.txt", "empty path component"),
        ("star", b"a*.txt", "not allowed in Windows file names"),
        ("question", b"a?.txt", "not allowed in Windows file names"),
        ("pipe", b"a|b.txt", "not allowed in Windows file names"),
        ("angle", b"a<b>.txt", "not allowed in Windows file names"),
        ("quote", b'a"b.txt', "not allowed in Windows file names"),
        ("toolong", b"n" * 260, "longer than 259"),
        ("nul-byte", b"a\0b.txt", "NUL byte"),
        ("cp1252-hole", b"a\x81.txt", "code page 1252"),
    ]
    for label, raw, why in names:
        add("name-%s.zip" % label, build([ok, E(raw, TEXT)]), reason=why)
    add("name-utf8-foreign.zip", build([ok, E("\u0107.txt".encode("utf-8"), TEXT, flags=0x800)]),
        reason="not representable")
    add("name-utf8-bad.zip", build([ok, E(b"\xc3(.txt", TEXT, flags=0x800)]), reason="not representable")
    add("dup-case.zip", build([E("Readme.TXT", TEXT), ok, E("README.txt", TEXT)]), reason="ignoring case")
    add("dup-accent.zip", build([E("caf\xe9.txt", TEXT), ok, E("CAF\xc9.TXT", TEXT)]), reason="ignoring case")
    add("dup-folder.zip", build([E("sub/", b"", method=0), ok, E("SUB/", b"", method=0)]), reason="ignoring case")
    add("dup-file-folder.zip", build([E("docs", TEXT), ok, E("Docs/a.txt", TEXT)]),
        reason="also the folder of entry 'Docs/a.txt'")
    add("dup-file-deep-folder.zip", build([E("docs.txt", TEXT), E("docs", TEXT), E("docs-a", TEXT), ok,
                                           E("DOCS/x/y/z.txt", TEXT)]),
        reason="also the folder of entry 'DOCS/x/y/z.txt'")
    add("folder-data.zip", build([ok, E("sub/", TEXT)]), reason="folder entry with data")

    # -- entry kinds
    add("encrypted.zip", build([ok, E("secret.txt", TEXT, flags=1)]), reason="encrypted entry")
    add("strong-encryption.zip", build([ok, E("secret.txt", TEXT, flags=0x41)]), reason="encrypted entry")
    add("aes.zip", build([ok, E("secret.txt", TEXT, method=99, flags=1, comp=b"\0" * 40)]), reason="encrypted entry")
    add("bzip2.zip", build([ok, E("b.txt", TEXT, method=12, comp=b"BZh9" + b"\0" * 20)]), reason="compression method 12")
    add("lzma.zip", build([ok, E("l.txt", TEXT, method=14, comp=b"\0" * 20)]), reason="compression method 14")
    add("stored-sizes.zip", build([ok, E("s.txt", TEXT, method=0, c_usize=5, l_usize=5)]),
        reason="stored entry with different sizes")
    add("too-large.zip", build([ok, E("big.txt", TEXT, zip64=True, usize=0x80000000)], zip64_end=True),
        reason="entry larger than")

    # -- data, found while extracting: the entry is refused, the others extract
    d = deflate(TEXT)
    add("crc-stored.zip", build([ok, E("bad.txt", TEXT, method=0, crc=0x12345678)]), "extract", "bad.txt",
        "CRC mismatch")
    add("crc-deflated.zip", build([ok, E("sub/dir/bad.txt", TEXT, crc=0x12345678)]), "extract", "sub/dir/bad.txt",
        "CRC mismatch")
    add("longer.zip", build([ok, E("bad.txt", TEXT, usize=len(TEXT) - 1)]), "extract", "bad.txt",
        "longer than the declared")
    add("bomb.zip", build([ok, E("bad.txt", b"\0" * 20000000, usize=1000, crc=0)]), "extract", "bad.txt",
        "longer than the declared")
    add("shorter.zip", build([ok, E("bad.txt", TEXT, usize=len(TEXT) + 1)]), "extract", "bad.txt",
        "shorter than the declared")
    add("deflate-corrupt.zip", build([ok, E("bad.txt", TEXT, comp=b"\xff" * 64)]), "extract", "bad.txt",
        "deflate data corrupt")
    add("deflate-cut.zip", build([ok, E("bad.txt", TEXT, comp=d[:len(d) // 2])]), "extract", "bad.txt",
        "ends inside the deflate stream")
    add("deflate-trailing.zip", build([ok, E("bad.txt", TEXT, comp=d + b"tail")]), "extract", "bad.txt",
        "larger than the deflate stream")
    return c


def _nested():
    """a.txt, stored, whose data is the local record of b.txt; b.txt's directory entry points inside it."""
    inner = build([E("b.txt", TEXT)])[:30 + 5 + len(deflate(TEXT))]
    data = build([E("a.txt", inner, method=0)])
    # Directory of a.txt as built, plus one for b.txt at the offset where a.txt's data holds its header.
    cd_offset = 30 + 5 + len(inner)
    local = data[:cd_offset]
    cd_a = data[cd_offset:cd_offset + 46 + 5]
    comp = deflate(TEXT)
    cd_b = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 30, 20, 0, 8, DOS_TIME, DOS_DATE,
                       zlib.crc32(TEXT) & 0xFFFFFFFF, len(comp), len(TEXT), 5, 0, 0, 0, 0, 0o100644 << 16,
                       30 + 5) + b"b.txt"
    cd = cd_a + cd_b
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(cd), cd_offset, 0)
    return local + cd + end


def _into_directory():
    """The last entry's sizes reach over the directory."""
    b = bytearray(build([E("ok.txt", b"fine\r\n", method=0), E("last.bin", TEXT, method=0)]))
    cd_offset = struct.unpack("<I", b[-6:-2])[0]
    bigger = len(TEXT) + 20
    struct.pack_into("<II", b, 30 + 6 + 6 + 18, bigger, bigger)  # second local header
    struct.pack_into("<II", b, cd_offset + 46 + 6 + 20, bigger, bigger)  # second directory entry
    return bytes(b)


def write_cases(outdir):
    os.makedirs(outdir, exist_ok=True)
    lines = []
    for name, data, expect, entry, reason in cases():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        lines.append("\t".join([name, expect, entry, reason]))
    with open(os.path.join(outdir, "cases.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    # What good.zip must give: every file and folder below the destination, names in code page 1252.
    tree = {}
    for e in good_entries():
        name = e.name.decode("utf-8").encode("cp1252") if e.flags & 0x800 else e.name
        name = name.replace(b"\\", b"/")
        parts = name.rstrip(b"/").split(b"/")
        for i in range(1, len(parts)):
            tree[b"/".join(parts[:i])] = b"D"
        tree[b"/".join(parts)] = b"D" if name.endswith(b"/") else b"F\t%d\t%08x" % (len(e.data), e.crc)
    with open(os.path.join(outdir, "good.expected"), "wb") as f:
        f.write(b"".join(k + b"\t" + v + b"\n" for k, v in sorted(tree.items())))


def write_bench(path, entries, megabytes):
    """About megabytes MB in entries files: every other one deflated text, the others stored random bytes."""
    rnd = random.Random(entries)
    mean = megabytes * 1000000 // entries
    words = [b"alpha", b"beta", b"gamma", b"delta", b"setup", b"install", b"product", b"\r\n", b"value=1"]
    text = b" ".join(rnd.choice(words) for _ in range(2000000))
    noise = os.urandom(len(text))
    offset = 0
    dirs = []
    with open(path, "wb") as f:
        for i in range(entries):
            size = min(len(text), max(1, int(mean * rnd.uniform(0.5, 1.5))))
            start = rnd.randrange(0, len(text) - size + 1)
            if i % 2 == 0:
                data = text[start:start + size]
                method, comp = 8, deflate(data)
            else:
                data = noise[start:start + size]
                method, comp = 0, data
            name = b"dir%03d/sub%d/file%06d.%s" % (i // 200, i % 3, i, b"txt" if method == 8 else b"bin")
            crc = zlib.crc32(data) & 0xFFFFFFFF
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, DOS_TIME, DOS_DATE, crc, len(comp),
                                len(data), len(name), 0) + name)
            f.write(comp)
            dirs.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 30, 20, 0, method, DOS_TIME,
                                    DOS_DATE, crc, len(comp), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16,
                                    offset) + name)
            offset += 30 + len(name) + len(comp)
        cd = b"".join(dirs)
        f.write(cd)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(cd), offset, 0))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "bench":
        write_bench(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) == 2:
        write_cases(sys.argv[1])
    else:
        sys.exit(__doc__)
