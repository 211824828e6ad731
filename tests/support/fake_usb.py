"""Fake USB devices in the sandbox's /sys/bus/usb/devices."""

import shutil
from pathlib import Path

from harness_common import USB_DEVICES, VENDOR_ID, require_sandbox


class FakeUsb:
    """Devices in the sandbox's /sys/bus/usb/devices, as the kernel lists them."""

    def __init__(self, root=USB_DEVICES):
        if Path(root) == USB_DEVICES:
            require_sandbox()
        self.root = Path(root)
        self._staging = self.root.parent / ".staging"

    def add(self, name="1-1", product=0x0001, vendor=VENDOR_ID):
        """Plugs in a device; its folder appears complete in one step."""
        self._staging.mkdir(exist_ok=True)
        folder = self._staging / name
        folder.mkdir()
        (folder / "idVendor").write_text("%04x\n" % vendor)
        (folder / "idProduct").write_text("%04x\n" % product)
        folder.rename(self.root / name)

    def remove(self, name):
        self._staging.mkdir(exist_ok=True)
        gone = self._staging / (name + ".gone")
        (self.root / name).rename(gone)
        shutil.rmtree(gone)

    def clear(self):
        for entry in list(self.root.iterdir()):
            self.remove(entry.name)
