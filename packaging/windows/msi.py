#!/usr/bin/env python3
"""Writes the WiX source of norvex's MSI for one bitness, for Debian's wixl.

Every file under STAGE (wixl runs there: sources are relative to it) is installed at the same place under Program Files\\norvex (the
64-bit Program Files for x64), each in a component of its own whose GUID wixl derives from
its path, so that an upgrade replaces the same components. When STAGE holds norvex.exe the
optional feature "Service" is offered: it runs `norvex.exe serve --install-service` with the
properties REGISTERS, DEVICE, PORT and ORIGINS once the files are in place, and
`--uninstall-service` before they are removed. The data folder %ProgramData%\\norvex is
never part of the package, so uninstalling leaves the ledger, journals and logs.

    msi.py --arch x64 --version 1.2.3.0 --stage DIR --output norvex.wxs
then: wixl -a x64 -o norvex-1.2.3.0-x64.msi norvex.wxs
"""
import argparse
import hashlib
import os
import re
import sys
from xml.sax.saxutils import quoteattr

# Fixed for ever per bitness: Windows Installer finds the installed norvex to upgrade by it.
UPGRADE_CODES = {
    "x86": "B3E6123A-840C-4088-B6E0-E399EAE695D9",
    "x64": "3BE630B0-785C-4C8A-86CA-3AC7D549F12E",
}
PROGRAM_FILES = {"x86": "ProgramFilesFolder", "x64": "ProgramFiles64Folder"}
SERVICE_PROPERTIES = ("REGISTERS", "DEVICE", "PORT", "ORIGINS")
EXE = "norvex.exe"


def ident(prefix, relative):
    """A WiX identifier for a path: readable, unique by its hash, at most 72 characters."""
    digest = hashlib.sha1(relative.encode("utf-8")).hexdigest()[:10]
    readable = re.sub(r"[^A-Za-z0-9_.]", "_", relative)[-40:]
    return f"{prefix}_{digest}_{readable}"


def product_version(version):
    parts = version.split(".")
    if not 3 <= len(parts) <= 4 or not all(p.isdigit() for p in parts):
        raise ValueError(f"version {version!r}: three or four numbers separated by dots")
    major, minor, build = (int(p) for p in parts[:3])
    if major > 255 or minor > 255 or build > 65535:
        raise ValueError(f"version {version!r}: at most 255.255.65535 for Windows Installer")
    return version


class Writer:
    def __init__(self, arch, stage):
        self.arch = arch
        self.stage = stage
        self.win64 = ' Win64="yes"' if arch == "x64" else ""
        self.components = []
        self.lines = []

    def emit(self, depth, text):
        self.lines.append("  " * depth + text)

    def directory(self, relative, depth):
        """The Directory element's children for STAGE/relative: its files, then its folders."""
        full = os.path.join(self.stage, relative)
        entries = sorted(os.listdir(full))
        for name in entries:
            path = os.path.join(full, name)
            rel = os.path.join(relative, name) if relative else name
            if os.path.isfile(path):
                component = ident("c", rel)
                file_id = "norvex.exe" if rel == EXE else ident("f", rel)
                self.components.append(component)
                self.emit(depth, f'<Component Id="{component}" Guid="*"{self.win64}>')
                self.emit(depth + 1, f'<File Id="{file_id}" Name={quoteattr(name)} '
                                     f'Source={quoteattr(rel)} KeyPath="yes"/>')
                self.emit(depth, "</Component>")
        for name in entries:
            path = os.path.join(full, name)
            rel = os.path.join(relative, name) if relative else name
            if os.path.isdir(path):
                self.emit(depth, f'<Directory Id="{ident("d", rel)}" Name={quoteattr(name)}>')
                self.directory(rel, depth + 1)
                self.emit(depth, "</Directory>")


def wxs(arch, version, stage):
    w = Writer(arch, stage)
    service = os.path.isfile(os.path.join(stage, EXE))
    bits = "64" if arch == "x64" else "32"
    w.emit(0, '<?xml version="1.0" encoding="utf-8"?>')
    w.emit(0, '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
    w.emit(1, f'<Product Id="*" Name="norvex {version} ({bits}-bit)" Language="1033" '
              f'Version="{product_version(version)}" Manufacturer="norvex" '
              f'UpgradeCode="{UPGRADE_CODES[arch]}">')
    w.emit(2, '<Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine" '
              'Description="norvex: the library, its command and service for fiscal registers"/>')
    w.emit(2, '<MajorUpgrade DowngradeErrorMessage="A newer norvex is already installed."/>')
    w.emit(2, '<Media Id="1" Cabinet="norvex.cab" EmbedCab="yes"/>')
    # REGISTERS, DEVICE, PORT and ORIGINS have no default (a property is never empty in the
    # package). wixl writes SecureCustomProperties itself (the upgrade's properties): they are
    # not secure, which is no matter for an administrator's install, the only one that may add
    # a service.
    w.emit(2, '<Directory Id="TARGETDIR" Name="SourceDir">')
    w.emit(3, f'<Directory Id="{PROGRAM_FILES[arch]}">')
    w.emit(4, '<Directory Id="INSTALLDIR" Name="norvex">')
    w.directory("", 5)
    if service:
        # The feature's own component: a value that says the service was installed by the MSI.
        w.emit(5, f'<Component Id="ServiceRegistration" Guid="*"{w.win64}>')
        w.emit(6, '<RegistryValue Root="HKLM" Key="Software\\norvex" Name="Service" Type="integer" '
                  'Value="1" KeyPath="yes"/>')
        w.emit(5, "</Component>")
    w.emit(4, "</Directory>")
    w.emit(3, "</Directory>")
    w.emit(2, "</Directory>")
    w.emit(2, '<Feature Id="Main" Title="norvex" Level="1" Absent="disallow">')
    for component in w.components:
        w.emit(3, f'<ComponentRef Id="{component}"/>')
    if service:
        # Level 1000: not installed unless asked for (ADDLOCAL=Service or ADDLOCAL=ALL).
        w.emit(3, '<Feature Id="Service" Title="norvex serve as a Windows service" Level="1000">')
        w.emit(4, '<ComponentRef Id="ServiceRegistration"/>')
        w.emit(3, "</Feature>")
    w.emit(2, "</Feature>")
    if service:
        arguments = " ".join(f'&quot;{name}=[{name}]&quot;' for name in SERVICE_PROPERTIES)
        w.emit(2, f'<CustomAction Id="InstallService" FileKey="{EXE}" '
                  f'ExeCommand="serve --install-service --msi-properties {arguments}" '
                  'Execute="deferred" Impersonate="no" Return="check"/>')
        w.emit(2, f'<CustomAction Id="UninstallService" FileKey="{EXE}" '
                  'ExeCommand="serve --uninstall-service" Execute="deferred" Impersonate="no" '
                  'Return="ignore"/>')
    w.emit(2, "<InstallExecuteSequence>")
    # The older product goes first, its service with it, before this one's files and service.
    w.emit(3, '<RemoveExistingProducts Sequence="1401"/>')
    if service:
        # Removed while its program is still there; installed once the new program is in place.
        w.emit(3, '<Custom Action="UninstallService" Sequence="3400">(!Service=3) AND (&amp;Service=2)</Custom>')
        w.emit(3, '<Custom Action="InstallService" Sequence="4001">&amp;Service=3</Custom>')
    w.emit(2, "</InstallExecuteSequence>")
    w.emit(1, "</Product>")
    w.emit(0, "</Wix>")
    return "\n".join(w.lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", required=True, choices=sorted(UPGRADE_CODES))
    parser.add_argument("--version", required=True)
    parser.add_argument("--stage", required=True, help="the files as they are installed")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        text = wxs(args.arch, args.version, args.stage)
    except ValueError as e:
        print(f"msi.py: {e}", file=sys.stderr)
        return 2
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
