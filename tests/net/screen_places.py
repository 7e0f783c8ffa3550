"""Where the widgets of the screens a network game is played on stand, for the scripts that click
them (the kit's frame sizes lay the screens out)."""

INTRO_BUTTON, TITLE_START = (321, 422), (138, 422)
BATTLES_NETWORK = (526, 390)
# The Battles screen's War Setup and, there, the Network button.
BATTLES_WAR_SETUP, WARS_NETWORK = (125, 390), (450, 418)
SETUP_CREATE, SETUP_NAME, SETUP_FIRST_LIST, SETUP_START = (157, 165), (420, 163), (225, 233), (278, 378)
SLOT_START = (279, 411)
BACKGROUND = (600, 20)
SUMMARY_OK = (320, 409)
# The map screen's command panel: slot i stands at y = 99 + 28 i; End Turn is slot 11, the
# question's Yes slot 0; the unit menu's Next and Exit.
END_TURN, YES = (572, 407), (572, 99)
UNIT_NEXT, UNIT_EXIT = (572, 323), (572, 407)
# The unit menu's Land on Planet (slot 7); on a planet the Main menu's Space stands there.
UNIT_LAND = PLANET_SPACE = (572, 295)
# The chat screen's input line and Exit button.
CHAT_INPUT, CHAT_EXIT = (268, 412), (265, 455)


def row_name(r):
    """The name field of the set-up's race row `r`."""
    return (276, 118 + 42 * r)
