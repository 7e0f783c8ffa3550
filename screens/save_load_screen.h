// The save and load screen: ten numbered slots, each with the description and date read from the
// head of its file. On the save screen the player picks a slot, types a description and saves; on
// the load screen the player picks a slot and loads it. One class serves both, with one instance
// for each. The slot buttons' presses and the buttons' releases go through the screen framework;
// the description entry runs its own message loop inside the release of a slot button, and the
// hold flag keeps the button pressed during it as the pressed widget for its own release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/screen.h"
#include "shell/widgets.h"

constexpr const char* SAVE_LOAD_SHAPES = "shapes\\screens2.shp";
constexpr int SAVE_LOAD_WIDGET_COUNT = 34;
constexpr int SAVE_LOAD_MAX_WIDGETS = 40;
constexpr int SAVE_LOAD_SLOTS = 10;
constexpr int SLOT_TEXT_SIZE = 24;
// The head of a slot's file as the screen reads it: record count, description, time, race.
constexpr size_t SLOT_HEAD_SIZE = 28;
// At most this many characters are typed for a description.
constexpr int SLOT_NAME_TYPED = 10;

// Frames of "shapes\screens2.shp" that the screen draws.
enum SaveLoadFrame : int {
    SLF_BACKGROUND = 1,
    SLF_DATE = 10,
    SLF_NAME = 12,
    SLF_SLOT = 29,
    SLF_SLOT_SELECTED = 33,
    SLF_CANCEL = 48,
    SLF_LOAD = 51,
    SLF_SAVE = 52,
    SLF_PRESSED = 55,
};

// Command values.
enum SaveLoadCommand : int {
    SLC_SLOT = 29,
    SLC_CANCEL = 48,
    SLC_LOAD = 51,
    SLC_SAVE = 52,
};

// Widget indexes: slot n's button, name and date are 1 + 3n, 2 + 3n and 3 + 3n.
enum SaveLoadWidget : int {
    SLW_BACKGROUND = 0,
    SLW_CAPTION = 31,
    SLW_OK = 32,
    SLW_CANCEL = 33,
};

// Who opened the screen: Cancel goes back there.
enum SaveLoadCameFrom : int32_t { CAME_FROM_MAIN_SCREEN = 0, CAME_FROM_BATTLES = 1 };

// A slot's texts from the head of its file: the description (bounded, terminated, unprintable
// bytes shown as '?') and the save time as local "%m/%d %H:%M". A head cut short shows what it
// holds whole; a time that local time cannot show leaves the date empty.
void slot_texts_from_head(const uint8_t* head, size_t size, char name[SLOT_TEXT_SIZE], char date[SLOT_TEXT_SIZE]);

class SaveLoadSM : public ScreenSM {
public:
    explicit SaveLoadSM(bool saving) : saving(saving) {}
    void build_controls() override;
    void switch_to() override;
    void btn_up(int value) override;
    const char* help_text(int) override { return nullptr; }
    void left_btn_down(int value) override;

    void read_save_headers();
    void enter_slot_name(int slot);
    // Saves into or loads from the slot; false when nothing was saved or loaded (the caption says why).
    bool save_or_load_slot(int slot);

    const bool saving;
    Widget items[SAVE_LOAD_MAX_WIDGETS];
    Widget* slot_buttons[SAVE_LOAD_SLOTS] = {};
    Widget* name_widgets[SAVE_LOAD_SLOTS] = {};
    Widget* date_widgets[SAVE_LOAD_SLOTS] = {};
    Widget* caption_widget = nullptr;
    Widget* ok_button = nullptr;
    char slot_dates[SAVE_LOAD_SLOTS][SLOT_TEXT_SIZE] = {};
    char slot_names[SAVE_LOAD_SLOTS][SLOT_TEXT_SIZE] = {};
    char slot_numbers[SAVE_LOAD_SLOTS][4] = {};
    char name_entry[SLOT_TEXT_SIZE] = "";
    char caption[80] = "";
    int32_t selected_slot = -1;
    int32_t entry_running = 0;
    int32_t naming_slot = -1;
    int32_t came_from = CAME_FROM_MAIN_SCREEN;
    // The slot whose load in a running network game the player was asked about (-1 for none): a
    // second Load of that slot loads it.
    int32_t network_load_asked = -1;

private:
    // Whether a Load of the slot must first say what it means: a network game runs on this map.
    bool load_needs_question(int slot) const;
    void ask_network_load(int slot);
    // Says why the slot's game was refused, in full, in a message box with one OK over this screen.
    void show_refusal_box(int slot);
    int slot_of(const Widget* w) const;
    void redraw(Widget* w);
    void unselect_slot();
    void set_caption(const char* text);
    void end_entry();
    void back_to_main_screen();
};

// The two instances the registry creates.
class SaveScreenSM : public SaveLoadSM {
public:
    SaveScreenSM() : SaveLoadSM(true) {}
};
class LoadScreenSM : public SaveLoadSM {
public:
    LoadScreenSM() : SaveLoadSM(false) {}
};
