"""The example's bundle as a maker ships it: signed with a throw-away certificate, verified, refused when one
byte changed, and its package manifest read back with a YAML parser and held against the bundle, README's
exit codes and the entry that a real installation from the bundle writes into the list of programs.

Run by CTest with Debian's python3: test_release.py <source folder> <build folder>."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

SOURCE, BUILD = sys.argv[1], sys.argv[2]
WINE = os.path.join(SOURCE, "tools", "wine.sh")
SIGN = os.path.join(SOURCE, "tools", "sign.sh")
BUNDLE = os.path.join(BUILD, "bundle", "OrvexDemoSetup.exe")
MANIFEST = os.path.join(BUILD, "bundle", "OrvexDemoSetup.yaml")
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reg_values(key):
    """The string values of a registry key as `reg query` prints them; None when the key is missing."""
    out = run([WINE, "reg", "query", key])
    if out.returncode != 0:
        return None
    values = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if m:
            values[m.group(1)] = m.group(2).rstrip("\r")
    return values


def readme_exit_codes():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("| code | meaning |"):]
    return {int(m.group(1)) for m in re.finditer(r"^\| (\d+) \|", table, re.M)}


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="orvex-release-")
        cls.cert = os.path.join(cls.tmp, "cert.pem")
        cls.key = os.path.join(cls.tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key, "-out",
                        cls.cert, "-days", "2", "-subj", "/CN=Orvex throw-away test signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True, timeout=60)
        cls.bundle = os.path.join(cls.tmp, "OrvexDemoSetup.exe")
        cls.manifest = os.path.join(cls.tmp, "OrvexDemoSetup.yaml")
        shutil.copyfile(BUNDLE, cls.bundle)
        shutil.copyfile(MANIFEST, cls.manifest)
        subprocess.run([SIGN, cls.bundle, cls.cert, cls.key], check=True, capture_output=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def verify(self, path):
        return run([SIGN, "--verify", path, self.cert]).returncode

    def test_signed_program_and_bundle_verify_and_a_changed_byte_fails(self):
        program = os.path.join(self.tmp, "setup.exe")
        shutil.copyfile(os.path.join(BUILD, "bin", "setup.exe"), program)
        self.assertEqual(self.verify(program), 1, "an unsigned program does not verify")
        subprocess.run([SIGN, program, self.cert, self.key], check=True, capture_output=True, timeout=60)
        self.assertEqual(self.verify(program), 0)
        self.assertEqual(self.verify(self.bundle), 0)
        size = os.path.getsize(self.bundle)
        for at in (size // 2, 4096):
            damaged = os.path.join(self.tmp, "damaged.exe")
            shutil.copyfile(self.bundle, damaged)
            with open(damaged, "r+b") as f:
                f.seek(at)
                b = f.read(1)
                f.seek(at)
                f.write(bytes([b[0] ^ 0x10]))
            self.assertEqual(self.verify(damaged), 1, at)
            if at == size // 2:
                # The bundle itself refuses it, before anything is written.
                out = run([WINE, windows_path(damaged), "/VERYSILENT", "/DIR:" + windows_path(self.tmp + "/never")])
                self.assertEqual(out.returncode, 5)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "never")))

    def test_manifest_describes_the_bundle_and_the_installation(self):
        with open(self.manifest, encoding="utf-8") as f:
            m = yaml.safe_load(f)
        self.assertEqual(m["ManifestType"], "singleton")
        installer = m["Installers"][0]
        self.assertEqual(installer["InstallerType"], "exe")
        with open(self.bundle, "rb") as f:
            self.assertEqual(installer["InstallerSha256"], hashlib.sha256(f.read()).hexdigest(),
                             "sign.sh brings the digest up to date")
        self.assertEqual(m["InstallerSwitches"]["Silent"], "/VERYSILENT")
        self.assertEqual(m["InstallerSwitches"]["SilentWithProgress"], "/SILENT")
        self.assertEqual(m["UpgradeBehavior"], "install")
        codes = {c["InstallerReturnCode"] for c in m["ExpectedReturnCodes"]}
        # Every failure code of README's table that an installation can end with (8, 9 and 10 are the removal's).
        self.assertEqual(codes, readme_exit_codes() - {0, 8, 9, 10})

        target = os.path.join(self.tmp, "Orvex Demo")
        entry = installer["AppsAndFeaturesEntries"][0]
        key = UNINSTALL + "\\" + installer["ProductCode"]
        self.assertIsNone(reg_values(key), "the example is installed already")
        try:
            out = run([WINE, windows_path(self.bundle), "/VERYSILENT", "/DIR:" + windows_path(target)], timeout=300)
            self.assertEqual(out.returncode, 0, out.stderr)
            values = reg_values(key)
            self.assertIsNotNone(values)
            self.assertEqual(values["DisplayName"], entry["DisplayName"])
            self.assertEqual(values["Publisher"], entry["Publisher"])
            self.assertEqual(values["DisplayVersion"], entry["DisplayVersion"])
            self.assertEqual(entry["ProductCode"], installer["ProductCode"])
            self.assertTrue(values["UninstallString"].startswith('"' + windows_path(target) + '\\Setup.exe"'),
                            values["UninstallString"])
        finally:
            values = reg_values(key)
            quiet = re.match(r'"([^"]+)" -remove "([^"]+)"', (values or {}).get("QuietUninstallString", ""))
            if quiet:
                run([WINE, quiet.group(1), "-remove", quiet.group(2), "/VERYSILENT"], timeout=300)
                deadline = time.time() + 60
                while reg_values(key) is not None and time.time() < deadline:
                    time.sleep(1)
            self.assertIsNone(reg_values(key), "the removal took the entry away")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
