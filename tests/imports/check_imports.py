#!/usr/bin/python3
"""Fails when a shipped program or library names a DLL outside those Windows loads from its own folders.

This is the only check that can see such an import here: Wine's prefix carries libraries that no clean Windows
has (zlib1.dll among them), so every other test runs happily with them. An import outside the set below stops
the program from starting on a clean machine, and a file of that name beside setup.exe (a Downloads folder)
would be loaded into a process that runs as administrator.

Usage: check_imports.py FILE...  Reads both the import and the delay-load tables of each PE file. GNU ld
leaves the delay-load directory empty where dlltool's delay-load libraries are used (setup.exe loads the window
system that way), so when the directory is empty the delay-load descriptors are found by their shape: version 1,
a library name, and the module handle, address table and name table inside the image, the rest zero.
"""
import re
import struct
import sys

# The KnownDLLs set (always taken from the system folder), ntdll, and comctl32 (version 6 through the
# manifest, from the side-by-side store).
SYSTEM_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll", "gdi32.dll",
    "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
    "comctl32.dll",
}


class PeError(Exception):
    pass


class Pe:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, nsections = struct.unpack_from("<HH", d, pe + 4)
        optsize = struct.unpack_from("<H", d, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        if magic == 0x10B:
            dirs = opt + 96
        elif magic == 0x20B:
            dirs = opt + 112
        else:
            raise PeError("unknown optional header 0x%x" % magic)
        self.ndirs = self.u32(dirs - 4)
        self.dirs = dirs
        self.sections = []
        for i in range(nsections):
            s = opt + optsize + 40 * i
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw, rawsize))

    def u32(self, off):
        if off + 4 > len(self.data):
            raise PeError("read past the end of the file")
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for va, size, raw, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise PeError("address 0x%x lies outside the file" % rva)
                return raw + rva - va
        raise PeError("address 0x%x lies in no section" % rva)

    def directory(self, index):
        if index >= self.ndirs:
            return 0, 0
        return self.u32(self.dirs + 8 * index), self.u32(self.dirs + 8 * index + 4)

    def cstring(self, rva):
        off = self.offset(rva)
        end = self.data.find(b"\0", off)
        if end < 0:
            raise PeError("unterminated name")
        return self.data[off:end].decode("ascii", "replace")

    def dll_names(self, index, entry_size, name_field):
        """Names in the import (1) or delay-load (13) directory; both end with an all-zero entry."""
        rva, size = self.directory(index)
        names = []
        if rva == 0:
            return names
        off = self.offset(rva)
        while True:
            entry = self.data[off:off + entry_size]
            if len(entry) < entry_size:
                raise PeError("table runs past the end of the file")
            if entry == b"\0" * entry_size:
                return names
            names.append(self.cstring(struct.unpack_from("<I", entry, name_field)[0]))
            off += entry_size


    def delay_descriptors(self):
        """Library names of the delay-load descriptors found anywhere in the file's sections."""
        names = []
        for va, size, raw, rawsize in self.sections:
            for off in range(raw, raw + rawsize - 31, 4):
                attrs, name, hmod, iat, names_rva, bound, unload, stamp = struct.unpack_from("<8I", self.data, off)
                if attrs != 1 or bound or unload or stamp:
                    continue
                try:
                    dll = self.cstring(name)
                    for rva in (hmod, iat, names_rva):
                        self.offset(rva)
                except PeError:
                    continue
                if re.fullmatch(r"[A-Za-z0-9_.-]+\.(dll|drv)", dll, re.I):
                    names.append(dll)
        return names


def imports(path):
    pe = Pe(path)
    delayed = pe.dll_names(13, 32, 4)
    if not delayed and pe.directory(13)[0] == 0:
        delayed = pe.delay_descriptors()
    return pe.machine, pe.dll_names(1, 20, 12), delayed


MACHINES = {0x14C: "i686", 0x8664: "x86_64"}


def main(files):
    if not files:
        print(__doc__)
        return 2
    bad = 0
    for path in files:
        try:
            machine, direct, delayed = imports(path)
        except (OSError, PeError) as e:
            print("%s: cannot read: %s" % (path, e))
            bad += 1
            continue
        arch = MACHINES.get(machine, "machine 0x%x" % machine)
        listed = [(n, "import") for n in direct] + [(n, "delay-load import") for n in delayed]
        outside = [(n, kind) for n, kind in listed if n.lower() not in SYSTEM_DLLS]
        print("%s (%s): %s" % (path, arch, ", ".join(n for n, _ in listed) or "no imports"))
        for name, kind in outside:
            print("  %s: not a library Windows loads from its own folders" % kind + ": " + name)
        bad += len(outside)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
