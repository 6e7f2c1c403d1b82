# SPDX-License-Identifier: MIT
"""scripts/release end to end: two releases of the same commit in two folders at
two times (one unsigned, one signed with a throwaway code-signing certificate
made here), their bytes compared, the signatures verified with osslsigncode,
and the signed programs run under Wine (the shell against the stand-in
runtime). Each case is one ctest test; they share WORK_DIR.

usage: release_e2e.py --source SOURCE_DIR --work WORK_DIR --windows-build WINDOWS_BUILD_DIR
                      --wine-work WINE_WORK_DIR --home HOME --media MEDIA --gate GATE CASE
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "windows"))
sys.path.insert(0, str(SOURCE / "tests" / "e2e" / "harness"))
from checks import Checks  # noqa: E402
from standin_e2e import Standin  # noqa: E402
from wine_e2e import Wine  # noqa: E402

VERSION = "1.1.0"
PASSWORD = "throwaway release test"
SIGNING_SETTINGS = ("TAVORA_SIGN_PKCS12", "TAVORA_SIGN_PASSWORD_FILE", "TAVORA_SIGN_TIMESTAMP_URL")


def shipped(folder):
    folder = Path(folder)
    return {"exe": folder / "tavora-shell.exe", "setup": folder / f"tavora-setup-{VERSION}.exe",
            "deb": next(iter(sorted(folder.glob("*.deb"))), folder / "missing.deb")}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_pki(folder):
    """A certificate authority, a code-signing certificate it issued (in a
    PKCS#12 file with its password file) and an expired one."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "password").write_text(PASSWORD + "\n")
    (folder / "wrong-password").write_text("not the password\n")
    (folder / "leaf.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                     "extendedKeyUsage=codeSigning\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Tavora Release Test Root",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signing.key", "-out", "signing.csr",
            "-subj", "/CN=Tavora Release Test Signing", cwd=folder)
    for name, days in (("signing", "2"), ("expired", "-1")):
        openssl("x509", "-req", "-in", "signing.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-set_serial", "2" if days == "2" else "3", "-days", days, "-extfile", "leaf.ext",
                "-out", f"{name}.pem", cwd=folder)
        openssl("pkcs12", "-export", "-inkey", "signing.key", "-in", f"{name}.pem", "-certfile", "ca.pem",
                "-out", f"{name}.p12", "-passout", "file:password", cwd=folder)
    return folder


def release(args, name, pkcs12=None, password=None):
    env = {k: v for k, v in os.environ.items() if k not in SIGNING_SETTINGS}
    if pkcs12:
        env.update(TAVORA_SIGN_PKCS12=str(pkcs12), TAVORA_SIGN_PASSWORD_FILE=str(password))
    folder = Path(args.work) / name
    return subprocess.run([str(Path(args.source) / "scripts" / "release"), "--out", str(folder / "out"),
                           "--work", str(folder / "work")],
                          env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)


def first_difference(a, b):
    """Where two files first differ, and a short view of both there."""
    x, y = Path(a).read_bytes(), Path(b).read_bytes()
    at = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
    return (f"first difference at offset {at:#x} (sizes {len(x)} and {len(y)}): "
            f"{x[at:at + 16].hex()} / {y[at:at + 16].hex()}")


def deb_difference(a, b):
    """The first member of two packages whose bytes differ, and where."""
    report = []
    with tempfile.TemporaryDirectory() as scratch:
        trees = []
        for side, deb in (("a", a), ("b", b)):
            root = Path(scratch) / side
            root.mkdir()
            subprocess.run(["ar", "x", str(deb)], cwd=root, check=True)
            for member in sorted(p.name for p in root.iterdir()):
                if member.endswith(".tar.gz") or member.endswith(".tar.xz") or member.endswith(".tar.zst"):
                    listing = subprocess.run(["tar", "-tvf", member, "--full-time"], cwd=root,
                                             capture_output=True, text=True).stdout
                    (root / (member + ".list")).write_text(listing)
            trees.append(root)
        for member in sorted(p.name for p in trees[0].iterdir()):
            other = trees[1] / member
            mine = trees[0] / member
            if not other.exists():
                report.append(f"{member}: only in {a}")
            elif member.endswith(".list"):  # the archive's listing: the first line that differs
                lines = zip(mine.read_text().splitlines(), other.read_text().splitlines())
                report += [f"{member}: {x!r} / {y!r}" for x, y in lines if x != y][:1]
            elif other.read_bytes() != mine.read_bytes():
                report.append(f"{member}: {first_difference(mine, other)}")
    return "; ".join(report[:4])


def describe_difference(kind, a, b):
    text = f"{Path(a).name}: {first_difference(a, b)}"
    if kind == "deb":
        text += f"; {deb_difference(a, b)}"
    if shutil.which("diffoscope"):
        result = subprocess.run(["diffoscope", "--text", "-", str(a), str(b)], capture_output=True, text=True)
        text += "\n" + result.stdout[:4000]
    return text


# ---- cases ----

def case_unsigned(args, check):
    run = release(args, "a")
    check("an unsigned release is made", run.returncode == 0, run.stdout[-2000:] + run.stderr[-3000:])
    out = Path(args.work) / "a" / "out"
    files = shipped(out)
    check("it holds the executable, the setup program and the package",
          all(f.exists() for f in files.values()), sorted(p.name for p in out.glob("*")))
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
    check("SHA256SUMS lists every file and matches it",
          sums.returncode == 0 and sums.stdout.count(": OK") == 3, sums.stdout + sums.stderr)
    check("the release says it is unsigned", "UNSIGNED" in run.stdout, run.stdout[-600:])
    unsigned = subprocess.run(["osslsigncode", "verify", "-in", str(files["exe"])], capture_output=True)
    check("... and the executable carries no signature", unsigned.returncode != 0)


def case_signed(args, check):
    pki = make_pki(Path(args.work) / "pki")
    run = release(args, "b", pki / "signing.p12", pki / "password")
    check("a signed release is made", run.returncode == 0, run.stdout[-2000:] + run.stderr[-3000:])
    check("the release says it is signed, and by whom",
          "Signed:" in run.stdout and "Tavora Release Test Signing" in run.stdout, run.stdout[-600:])


def case_certificate_errors(args, check):
    """Each stops the release before anything is built, naming the file."""
    pki = make_pki(Path(args.work) / "pki-errors")
    missing = pki / "no-such.p12"
    cases = [
        ("a wrong password", pki / "signing.p12", pki / "wrong-password",
         ["signing.p12", "wrong-password", "wrong password"]),
        ("a missing certificate file", missing, pki / "password", [str(missing), "does not exist"]),
        ("a missing password file", pki / "signing.p12", pki / "no-such-password",
         ["no-such-password", "does not exist"]),
        ("an expired certificate", pki / "expired.p12", pki / "password", ["expired.p12", "has expired"]),
    ]
    for label, pkcs12, password, words in cases:
        folder = Path(args.work) / "refused"
        shutil.rmtree(folder, ignore_errors=True)
        run = release(args, "refused", pkcs12, password)
        check(f"{label}: the release stops", run.returncode != 0, run.stdout)
        check(f"{label}: the message says what is wrong with which file",
              all(w in run.stderr for w in words), run.stderr)
        left = [str(p) for p in folder.rglob("*")] if folder.exists() else []
        check(f"{label}: nothing is left behind, signed or not", not left, left[:10])


def case_reproducible(args, check):
    """Build a (unsigned) against build b (signed, then its setup program made
    again without the certificate): other folders, other times, same bytes."""
    b_work = Path(args.work) / "b" / "work"
    windows = b_work / "windows"
    env = {k: v for k, v in os.environ.items() if k not in SIGNING_SETTINGS}
    env["SOURCE_DATE_EPOCH"] = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=args.source,
                                              capture_output=True, text=True, check=True).stdout.strip()
    rebuilt = subprocess.run(
        f"cmake -DTAVORA_SIGN_PKCS12= '{windows}' >/dev/null && cmake --build '{windows}' --target installer",
        shell=True, env=env, capture_output=True, text=True)
    check("build b's setup program is made again unsigned", rebuilt.returncode == 0,
          rebuilt.stdout[-2000:] + rebuilt.stderr[-2000:])
    a = shipped(Path(args.work) / "a" / "out")
    b = {"exe": windows / "src" / "main" / "tavora-shell.exe",
         "setup": windows / "installer" / f"tavora-setup-{VERSION}.exe",
         "deb": shipped(Path(args.work) / "b" / "out")["deb"]}
    for kind in ("exe", "setup", "deb"):
        same = a[kind].exists() and b[kind].exists() and a[kind].read_bytes() == b[kind].read_bytes()
        check(f"{a[kind].name}: byte-identical in both builds", same,
              "" if same or not (a[kind].exists() and b[kind].exists())
              else describe_difference(kind, a[kind], b[kind]))
    plain = Path(args.work) / "b" / "signature-removed.exe"
    plain.unlink(missing_ok=True)
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(shipped(Path(args.work) / "b" / "out")["exe"]),
                    "-out", str(plain)], capture_output=True)
    same = plain.exists() and a["exe"].exists() and plain.read_bytes() == a["exe"].read_bytes()
    check("the signed release's executable, its signature taken off, is the unsigned one", same,
          "" if same or not plain.exists() else describe_difference("exe", a["exe"], plain))
    for kind, path in a.items():
        digest = subprocess.run(["sha256sum", str(path)], capture_output=True, text=True).stdout.split()
        print(f"sha256 {path.name} {digest[0] if digest else '?'}")
    # Nothing of where it was built: neither folder's path is in any file.
    for kind in ("exe", "setup", "deb"):
        data = a[kind].read_bytes() if a[kind].exists() else b""
        inside = data if kind != "deb" else subprocess.run(
            ["dpkg-deb", "--fsys-tarfile", str(a[kind])], capture_output=True).stdout
        for folder in (str(Path(args.work) / "a" / "work"), str(Path(args.source))):
            check(f"{a[kind].name}: no trace of the folder {folder}",
                  folder.encode() not in inside and folder.encode("utf-16-le") not in inside)


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)],
                          capture_output=True, text=True)


def flipped(path, scratch):
    """A copy of a signed file with one byte changed, well before its signature."""
    data = bytearray(Path(path).read_bytes())
    data[len(data) // 3] ^= 0x01
    copy = Path(scratch) / ("flipped-" + Path(path).name)
    copy.write_bytes(bytes(data))
    return copy


def install_root(w):
    found = glob.glob(str(w.prefix / "drive_c" / "users" / "*" / "AppData" / "Local" / "Programs" / "TavoraAI"))
    return Path(found[0]) if found else None


def case_signatures(args, check):
    """The three signed files verify with the test authority and stop verifying
    with one byte changed; the signed setup program installs the signed
    executable under Wine, and that executable runs the shell against the
    stand-in runtime."""
    pki = Path(args.work) / "pki"
    b = shipped(Path(args.work) / "b" / "out")
    w = Wine(argparse.Namespace(build=args.windows_build, source=args.source, work=args.wine_work))
    with tempfile.TemporaryDirectory() as scratch, w:
        run = w.wine(b["setup"], "/S", timeout=300)
        w.wineserver("-w")
        check("the signed setup program installs silently", run.returncode == 0, run.stderr[-2000:])
        folder = install_root(w)
        installed = {"exe": folder / "tavora-shell.exe", "uninstaller": folder / "uninstall.exe"} \
            if folder else {}
        check("it installs the signed executable",
              bool(installed) and installed["exe"].read_bytes() == b["exe"].read_bytes(), str(folder))
        if installed:
            # What the uninstaller holds must outlive the uninstall below.
            shutil.copy(installed["uninstaller"], Path(scratch) / "uninstall.exe")
        signed = {"tavora-shell.exe": b["exe"], "setup program": b["setup"],
                  "uninstaller": Path(scratch) / "uninstall.exe"}
        for label, path in signed.items():
            good = verify(path, pki / "ca.pem") if path.exists() else None
            check(f"{label}: the signature verifies with the test authority",
                  good is not None and good.returncode == 0 and "sha256" in good.stdout.lower(),
                  good.stdout[-1500:] + good.stderr[-500:] if good else "missing")
            if path.exists():
                bad = verify(flipped(path, scratch), pki / "ca.pem")
                check(f"{label}: one changed byte makes it fail", bad.returncode != 0, bad.stdout[-800:])
        other = make_pki(Path(scratch) / "other")
        foreign = verify(b["exe"], other / "ca.pem")
        check("another authority does not accept the signature", foreign.returncode != 0, foreign.stdout[-800:])

        standin = Standin(w, argparse.Namespace(home=args.home, media=args.media, gate=args.gate))
        if not standin.dll.exists():
            check("the stand-in runtime was built", False, str(standin.dll))
        elif installed:
            w.keep_server()
            shell = standin.run("release-signed", [{"event": "state"}, {"event": "close"}],
                                program=installed["exe"])
            w.wineserver("-k")
            standin.check_clean(check, shell, "the signed executable with the stand-in runtime")
            standin.check_exit(check, shell, "the signed executable with the stand-in runtime")
            check("... it created its engine environment",
                  len(shell.calls("CreateCoreWebView2EnvironmentWithOptions")) == 1, shell.records[:5])
        if folder:
            w.wine(installed["uninstaller"], "/S")
            w.wineserver("-w")
            check("the signed uninstaller removes the program", not folder.exists())


CASES = {"unsigned": case_unsigned, "signed": case_signed, "certificate-errors": case_certificate_errors,
         "reproducible": case_reproducible, "signatures": case_signatures}


def main():
    parser = argparse.ArgumentParser()
    for option in ("source", "work", "windows-build", "wine-work", "home", "media", "gate"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    Path(args.work).mkdir(parents=True, exist_ok=True)
    check = Checks()
    CASES[args.case](args, check)
    check.finish()


if __name__ == "__main__":
    main()
