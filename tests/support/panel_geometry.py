"""Where the panel puts its controls, in window coordinates."""




TOGGLE = (560, 0, 40, 30)  # the language toggle


def button_box(index):
    """Install button index (0 to 3)."""
    return (40 + 140 * index, 290, 120, 30)


def centre(box):
    x, y, width, height = box
    return x + width // 2, y + height // 2
