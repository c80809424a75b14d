"""Room before the first byte, on a real small drive: a tmpfs of 1 MiB mounted for the test, a payload of
3 MiB. An unattended installation into it ends with the directory's exit code and writes nothing there; the
same payload on a tmpfs that has the room installs; in the wizard, leaving the directory page for the small
drive says so with both figures and another folder installs (a case of test_install_e2e, run here on the
drive). Skips (and says why) where the test may not mount.

Run by CTest with Debian's python3: test_room.py <source folder> <build folder>."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
WINE = os.path.join(SOURCE, "tools", "wine.sh")
MKPAYLOAD = os.path.join(BUILD, "native-mkpayload", "mkpayload")
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(BUILD), "wine-" + os.path.basename(BUILD))
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    out = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path], capture_output=True,
                         text=True, timeout=30)
    return out.returncode == 0


def unmount(path):
    subprocess.run(["umount", path], capture_output=True, timeout=30)


class Room(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvex-room-")
        self.key = "OrvexRoomTest_%d" % os.getpid()
        self.mounts = []
        self.letters = []
        setup = os.path.join(self.tmp, "setup")
        os.makedirs(setup)
        for name in ("setup.exe", "setupenglish.dll", "setupgerman.dll"):
            shutil.copyfile(os.path.join(BUILD, "bin", name), os.path.join(setup, name))
        with open(os.path.join(setup, "setup.cfg"), "w", newline="\r\n") as f:
            f.write("AppName=Orvex Room %s\nAppVersion=1.0\nIniKey=%s\nInstallLicenseAgree=1\nNoFinalPopup=1\n"
                    % (self.key, self.key))
        product = os.path.join(self.tmp, "product")
        os.makedirs(product)
        with open(os.path.join(product, "big.dat"), "wb") as f:
            f.write(b"\0" * (3 << 20))
        subprocess.run([MKPAYLOAD, "-q", product, os.path.join(setup, "setup.fil")], check=True, timeout=60)
        self.setup = setup

    def tearDown(self):
        subprocess.run([WINE, "reg", "delete", UNINSTALL + "\\" + self.key, "/f"], capture_output=True, timeout=60)
        for link in self.letters:
            os.unlink(link)
        for m in self.mounts:
            unmount(m)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def drive(self, name, size):
        """A tmpfs of the given size as a drive letter of the prefix, as a user's small drive is: a folder below
        Z: would be a mount point, which the installation folder's rule takes for a link. Returns the drive's
        host path and its letter."""
        path = os.path.join(self.tmp, name)
        if not mount_tmpfs(path, size):
            self.skipTest("no tmpfs can be mounted here (needs root); the room check is not tried on a small drive")
        self.mounts.append(path)
        dosdevices = os.path.join(PREFIX, "dosdevices")
        for letter in "rstuvwxy":
            link = os.path.join(dosdevices, letter + ":")
            if not os.path.lexists(link):
                os.symlink(path, link)
                self.letters.append(link)
                return path, letter.upper()
        self.skipTest("no free drive letter in the prefix")

    def install(self, target):
        return subprocess.run([WINE, windows_path(os.path.join(self.setup, "setup.exe")), "/VERYSILENT",
                               "/LOGIT:" + windows_path(os.path.join(self.tmp, "run.log")),
                               "/DIR:" + target],
                              cwd=self.setup, capture_output=True, timeout=300).returncode

    def test_small_drive_refused_before_anything_is_written(self):
        tiny, letter = self.drive("tiny", "1m")
        self.assertEqual(self.install(letter + ":\\Product\\Sub"), 4)
        self.assertEqual(os.listdir(tiny), [])
        with open(os.path.join(self.tmp, "run.log"), errors="replace") as f:
            log = f.read()
        self.assertIn("bytes needed", log)

    def test_drive_with_room_installs(self):
        roomy, letter = self.drive("roomy", "8m")
        self.assertEqual(self.install(letter + ":\\Product"), 0)
        self.assertEqual(os.path.getsize(os.path.join(roomy, "Product", "big.dat")), 3 << 20)

    def test_directory_page_says_so_and_another_folder_installs(self):
        """The wizard's side, driven by the end-to-end test program's case for it on the small drive."""
        tiny, letter = self.drive("tiny", "1m")
        bindir = os.path.join(BUILD, "bin")
        out = subprocess.run([WINE, windows_path(os.path.join(bindir, "test_install_e2e.exe")),
                              "--gtest_filter=RoomOnASmallDrive.*"],
                             cwd=bindir, env=dict(os.environ, ORVEX_SMALL_DRIVE=letter + ":"),
                             capture_output=True, text=True, errors="replace", timeout=300)
        self.assertEqual(out.returncode, 0, out.stdout[-4000:] + out.stderr[-2000:])
        self.assertIn("[  PASSED  ] 1 test", out.stdout, out.stdout[-4000:])
        self.assertEqual(os.listdir(tiny), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
