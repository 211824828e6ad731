"""The panel of the real program: devices plugged and unplugged, buttons, languages, pictures.

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest -v test_panel
"""

import time
import unittest

from e2e_helpers import (PICTURE_AREA, PRODUCT_LABEL, SUPPORT_LINE, banded_picture, buttons_drawn, catalogue,
                         driver_entry, find_block, item, log_length, messages_with, rgb, wait_for_block,
                         wait_for_screen)
from vorlan_harness import TOGGLE, VorlanTestCase, button_box, centre

BLUE, RED, GREEN, WHITE = "#2040c0", "#c02020", "#20a040", "#ffffff"

Q2 = [item(4660, "pic", "Quellin Q2", "pics/q2.png"),
      item(4660, "velkor", "Quellin Q2", "drivers/Velkor.dmg", os="mac"),
      item(4660, "sonwick", "Quellin Q2", "drivers/Sonwick.zip", os="mac")]
Q1 = [item(161, "drumlin", "Quellin Q1", "drivers/Drumlin.dmg", os="mac")]  # no picture
# Offers nothing here: another system, an OS tag in the wrong case, an area without cn.
Q3 = [item(4661, "velkor", "Quellin Q3", "drivers/Velkor.exe", os="win64"),
      item(4661, "sonwick", "Quellin Q3", "drivers/Sonwick.dmg", os="Mac"),
      item(4661, "drumlin", "Quellin Q3", "drivers/Drumlin.dmg", os="mac", area="en")]

VELKOR = driver_entry("velkor", "drivers/Velkor.dmg")
SONWICK = driver_entry("sonwick", "drivers/Sonwick.zip")
DRUMLIN = driver_entry("drumlin", "drivers/Drumlin.dmg")
Q2_PICTURE = "https://download.orvessa.example/files/pics/q2.png"
PICTURE_PATH = "files/pics/q2.png"

SEPARATOR = "\n\n\n"
TOGGLED = "<InterfaceComponent::buttonClicked> clicked switch language button\n\n\n"
GOT = "<MainComponent> got:"
ITEM = "<InterfaceComponent::updateItems> combobox update item: "
LOOKING = "<InterfaceComponent::updateButtons> looking for: "
FOUND = "<InterfaceComponent::updateButtons> found: "
NOT_FOUND = "<InterfaceComponent::loadImage> not found"
DOWNLOADED = "<InterfaceComponent::loadImage> download successfully: "
DOWNLOAD_FAILED = "<InterfaceComponent::loadImage> download failed"
CACHED = "<InterfaceComponent::loadImage> exist pic, not need to download: "

# A 250 by 125 picture drawn 280 wide at (310, 60): the band covers y 60-87, the body y 88-199.
PICTURE_SIZE, BAND = (250, 125), 25


def dump(types, entries, picture=""):
    """The catalogue model's dump of one device."""
    return (["\n<DeviceDatabase::displayData> _driverTypeList:"] + types
            + ["\n<DeviceDatabase::displayData> _driverData:"] + entries
            + ["\n<DeviceDatabase::displayData> _picture:\n" + picture + "\n"])


def buttons_for(*pairs):
    return [message for type, entry in pairs for message in (LOOKING + type + " mac", FOUND + entry)]


def picture_colours(shot):
    """Colours at three points down the middle of the picture area: band, body, below."""
    return [shot.pixel(450, y) for y in (70, 150, 215)]


def shows_no_device(shot):
    return not buttons_drawn(shot) and shot.ink(SUPPORT_LINE) is not None


class PanelTestCase(VorlanTestCase):

    def serve(self, *items, picture=(BLUE, RED)):
        server = self.download_server()
        server.put_catalogue(catalogue(*items))
        server.put(PICTURE_PATH, banded_picture(*PICTURE_SIZE, picture[0], picture[1], BAND))
        return server

    def start(self, folder=None):
        run = self.vorlan(folder)
        run.wait_for_window()
        return run


class DevicesTest(PanelTestCase):

    def test_devices_plugged_and_unplugged_while_running(self):
        self.serve(*Q2, *Q1)
        usb = self.fake_usb()
        usb.add("2-1", product=0x1234, vendor=0x1D6B)  # another maker's device with a known product ID
        run = self.start()

        time.sleep(2)  # several polls
        self.assertEqual(messages_with(run, GOT), [])
        self.assertEqual(messages_with(run, ITEM), [])
        self.assertEqual(messages_with(run, "<InterfaceComponent::updateButtons>"), [])
        empty = wait_for_screen(run, "panel_no_device_cn", shows_no_device)
        self.assertEqual(buttons_drawn(empty), [])
        self.assertIsNone(empty.ink(PICTURE_AREA))

        plugged = log_length(run)
        usb.add("1-1", product=0x1234)
        wait_for_block(run, [SEPARATOR, GOT + "0x1234"] + dump(["velkor", "sonwick"], [VELKOR, SONWICK], Q2_PICTURE)
                       + [ITEM + "Quellin Q2"], start=plugged)
        wait_for_block(run, buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)), start=plugged)
        one = wait_for_screen(run, "panel_one_device", lambda shot: buttons_drawn(shot) == [0, 1])
        self.assertEqual(buttons_drawn(one), [0, 1])
        time.sleep(1.5)
        self.assertEqual(len(messages_with(run, GOT, plugged)), 1, "an unchanged device list is not read again")

        # The second device sorts first, so the panel now shows it: one button, no picture.
        plugged = log_length(run)
        usb.add("1-2", product=0x00A1)
        wait_for_block(run, [SEPARATOR, GOT + "0x00A1"] + dump(["drumlin"], [DRUMLIN])
                       + [GOT + "0x1234"] + dump(["velkor", "sonwick"], [VELKOR, SONWICK], Q2_PICTURE)
                       + [ITEM + "Quellin Q1", ITEM + "Quellin Q2"], start=plugged)
        wait_for_block(run, buttons_for(("drumlin", DRUMLIN)), start=plugged)
        two = wait_for_screen(run, "panel_two_devices", lambda shot: buttons_drawn(shot) == [0])
        self.assertEqual(buttons_drawn(two), [0])
        self.assertIsNone(two.ink(PICTURE_AREA), "the first device has no picture; the old one must go")

        unplugged = log_length(run)
        usb.remove("1-1")
        usb.remove("1-2")
        after = wait_for_screen(run, "panel_unplugged", shows_no_device)
        time.sleep(1.5)
        self.assertEqual(messages_with(run, GOT, unplugged), [])
        self.assertEqual(messages_with(run, ITEM, unplugged), [])
        self.assertIsNone(find_block(run, [SEPARATOR], unplugged))
        self.assertEqual(buttons_drawn(after), [])
        self.assertIsNone(after.ink(PICTURE_AREA))
        self.assertEqual(after.region(SUPPORT_LINE), empty.region(SUPPORT_LINE), "the no-device text is back")

    def test_device_offering_nothing_for_this_system(self):
        self.serve(*Q3)
        usb = self.fake_usb()
        run = self.start()
        empty = wait_for_screen(run, "panel_no_device", shows_no_device)

        plugged = log_length(run)
        usb.add("1-1", product=0x1235)
        wait_for_block(run, [SEPARATOR, GOT + "0x1235"] + dump([], []) + [ITEM + "Quellin Q3"], start=plugged)
        chinese = wait_for_screen(run, "panel_nothing_offered_cn",
                                  lambda shot: shot.region(SUPPORT_LINE) != empty.region(SUPPORT_LINE))
        self.assertEqual(buttons_drawn(chinese), [])
        # "未找到适配的软件" is less than half as long as the no-device sentence.
        self.assertGreater(chinese.ink_width(SUPPORT_LINE), 0)
        self.assertLess(chinese.ink_width(SUPPORT_LINE), 0.6 * empty.ink_width(SUPPORT_LINE))

        toggled = log_length(run)
        run.click(*centre(TOGGLE))
        run.wait_for_message(TOGGLED.split("\n")[0], start=toggled)
        english = wait_for_screen(run, "panel_nothing_offered_en",
                                  lambda shot: shot.region(SUPPORT_LINE) != chinese.region(SUPPORT_LINE))
        self.assertNotEqual(english.region(SUPPORT_LINE), chinese.region(SUPPORT_LINE))
        self.assertEqual(buttons_drawn(english), [])
        self.assertEqual(messages_with(run, LOOKING), [])
        self.assertEqual(messages_with(run, FOUND), [])


class LanguageTest(PanelTestCase):

    def test_toggle_switches_every_text_and_rebuilds_the_buttons(self):
        self.serve(*Q2)
        usb = self.fake_usb()
        usb.add("1-1", product=0x1234)
        run = self.start()

        picture = str(run.pictures_dir / "q2.png")
        wait_for_block(run, [SEPARATOR, GOT + "0x1234"] + dump(["velkor", "sonwick"], [VELKOR, SONWICK], Q2_PICTURE)
                       + [ITEM + "Quellin Q2", NOT_FOUND]
                       + buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)))
        run.wait_for_message(DOWNLOADED + picture)
        chinese = wait_for_screen(run, "panel_device_cn",
                                  lambda shot: buttons_drawn(shot) == [0, 1] and shot.ink(PICTURE_AREA))
        self.assertEqual(buttons_drawn(chinese), [0, 1])
        self.assertEqual(picture_colours(chinese), [rgb(BLUE), rgb(RED), rgb(WHITE)])
        self.assertEqual(chinese.ink(PICTURE_AREA), (310, 60, 589, 199), "280 wide, proportions kept")

        changed = [PRODUCT_LABEL, TOGGLE, button_box(0), button_box(1), SUPPORT_LINE]
        shots = [chinese]
        for name in ("panel_device_en", "panel_device_cn_again"):
            with self.subTest(name):
                toggled = log_length(run)
                run.click(*centre(TOGGLE))
                wait_for_block(run, [TOGGLED] + buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)),
                               start=toggled)
                previous = shots[-1]
                shot = wait_for_screen(run, name, lambda s: s.region(PRODUCT_LABEL) != previous.region(PRODUCT_LABEL))
                shots.append(shot)
                for box in changed:
                    self.assertNotEqual(shot.region(box), previous.region(box), box)
                self.assertEqual(shot.region(PICTURE_AREA), previous.region(PICTURE_AREA))
                self.assertEqual(buttons_drawn(shot), [0, 1])

        # Two clicks give back the Chinese panel as it was; the rescaled toggle image may be
        # smoothed a shade differently from one drawing to the next.
        again = shots[2]
        for box in [(0, 0, 560, 400), (560, 30, 40, 370)]:
            self.assertEqual(again.region(box), chinese.region(box), box)
        self.assertEqual(again.differing_pixels(chinese, TOGGLE), 0)
        self.assertGreater(shots[1].differing_pixels(chinese, TOGGLE), 100, "the toggle shows the other image")


class DevicePictureTest(PanelTestCase):

    def test_picture_is_fetched_once_then_read_from_the_picture_folder(self):
        server = self.serve(*Q2)
        usb = self.fake_usb()
        usb.add("1-1", product=0x1234)
        first = self.start()
        picture = first.pictures_dir / "q2.png"

        # The picture arrives off the message thread, after the buttons are there.
        wait_for_block(first, [ITEM + "Quellin Q2", NOT_FOUND] + buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)))
        first.wait_for_message(DOWNLOADED + str(picture))
        self.assertEqual(picture.read_bytes(), (server.root / PICTURE_PATH).read_bytes())
        self.assertEqual(sorted(p.name for p in first.pictures_dir.iterdir()), ["q2.png"])
        self.assertEqual(len(server.requests_for(PICTURE_PATH)), 1)
        first.close()
        self.assertEqual(first.wait_exit(), 0)
        self.assertTrue(picture.is_file(), "pictures outlive the run")

        # A changed picture under the same name is not fetched again.
        server.put(PICTURE_PATH, banded_picture(*PICTURE_SIZE, GREEN, GREEN, BAND))
        second = self.start(first.folder)
        wait_for_block(second, [ITEM + "Quellin Q2", CACHED + str(picture)]
                       + buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)))
        shot = wait_for_screen(second, "panel_cached_picture", lambda s: s.ink(PICTURE_AREA))
        self.assertEqual(picture_colours(shot), [rgb(BLUE), rgb(RED), rgb(WHITE)])
        self.assertEqual(messages_with(second, NOT_FOUND), [])
        self.assertEqual(len(server.requests_for(PICTURE_PATH)), 1)

    def test_failed_picture_download_keeps_the_buttons_and_is_tried_again(self):
        server = self.serve(*Q2)
        server.behave(PICTURE_PATH, "drop")
        usb = self.fake_usb()
        usb.add("1-1", product=0x1234)
        run = self.start()
        picture = run.pictures_dir / "q2.png"

        wait_for_block(run, [ITEM + "Quellin Q2", NOT_FOUND] + buttons_for(("velkor", VELKOR), ("sonwick", SONWICK)))
        run.wait_for_message(DOWNLOAD_FAILED)
        shot = wait_for_screen(run, "panel_picture_failed", lambda s: buttons_drawn(s) == [0, 1])
        self.assertEqual(buttons_drawn(shot), [0, 1])
        self.assertIsNone(shot.ink(PICTURE_AREA))
        self.assertEqual(list(run.pictures_dir.iterdir()), [], "neither a picture nor the partial download")

        server.behave(PICTURE_PATH, None)
        usb.remove("1-1")
        wait_for_screen(run, "panel_picture_unplugged", shows_no_device)
        replugged = log_length(run)
        usb.add("1-1", product=0x1234)
        wait_for_block(run, [ITEM + "Quellin Q2", NOT_FOUND], start=replugged)
        run.wait_for_message(DOWNLOADED + str(picture), start=replugged)
        shot = wait_for_screen(run, "panel_picture_second_try", lambda s: s.ink(PICTURE_AREA))
        self.assertEqual(picture_colours(shot), [rgb(BLUE), rgb(RED), rgb(WHITE)])
        self.assertEqual(len(server.requests_for(PICTURE_PATH)), 2)


if __name__ == "__main__":
    unittest.main()
