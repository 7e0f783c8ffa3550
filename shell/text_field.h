// The text entry field: one line typed into a rectangle of the screen, with its own message loop
// until Enter or until a button of the surrounding screen ends it. And the text line buffer, a
// growing string with word appending and wrapping, used to assemble long texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Font;
struct Viewport;

// What ended a field that Enter did not end: end_text_field, or a cancel.
constexpr int TEXT_FIELD_ENDED = 1;
constexpr int TEXT_FIELD_CANCELLED = 2;

// Runs the field. `text` holds the initial text and receives the result, at most `capacity`
// characters and a terminator (so it must hold capacity + 1 bytes). Returns TEXT_FIELD_ENDED (1)
// when the field was ended by end_text_field, 0 when by Enter or the quit message. A field that
// passes no other messages (so that no button of its screen can be answered while it runs) is
// cancelled by Esc and by the quitting keys Shift+F9 to Shift+F12: it returns TEXT_FIELD_CANCELLED
// with `text` as it began, and a quitting key goes on to the window procedure. A field that passes
// them on leaves those keys to its screen (its Exit or Cancel), which ends the field.
int run_text_field(const char* prompt, char* text, int capacity, const Viewport* viewport, const Font* font,
                   int colour, int pass_other);
void end_text_field();
// Whether a field runs now (its own message loop is under way).
bool text_field_running();
// Draws a field that does not run, as run_text_field would show it with `text` and no caret (a line
// whose typing is to go on later).
void text_field_show(const char* text, const Viewport* viewport, const Font* font, int colour);
// The character the field takes for a typed one: digits, capital letters (a small letter is taken
// as its capital), blanks and the printable ASCII signs the font draws; 0 when the field refuses it
// (a character outside printable ASCII, or one the font has no picture of). A null font draws all.
char text_field_char(uint8_t typed, const Font* font);
void text_field_draw(int present);
void text_field_blink_caret();

// A text with a length, assembled word by word; its owner fixes the capacity.
class TextBuffer {
public:
    explicit TextBuffer(size_t capacity) : capacity_(capacity) {}
    int length = 0;
    const char* text() const { return text_.c_str(); }
    // One blank (unless the buffer is empty), then the word.
    void text_append_word(const char* word);
    // Appends the words of a line: a word ends at a blank, or when there is none at a tab, or when
    // there is none at a newline; a last word without a separator is not taken.
    void text_append_words(const char* line);
    // Removes leading blanks and squeezes runs of blanks to one (the length stays as it was).
    void text_squeeze_blanks();
    // Breaks lines at blanks or tabs so that none is longer than `columns` where a break is possible.
    void text_wrap_columns(int columns);
    void text_append(const char* text);

private:
    // Appending past the capacity is refused: the buffer keeps what fits.
    void append_raw(const std::string& s);
    std::string text_;
    size_t capacity_;
};
