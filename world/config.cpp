#include "world/config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/diagnostics.h"
#include "world/game_state.h"
#include "world/random.h"

namespace {

// Splits a line into a key and a value word at white space. False when it holds fewer than two;
// `more` tells whether anything follows the value.
bool split_line(const char* line, std::string& key, std::string& value, bool& more) {
    auto skip_blanks = [](const char*& p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
            ++p;
    };
    auto take_word = [](const char*& p, std::string& out) {
        out.clear();
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f')
            out += *p++;
    };
    const char* p = line;
    skip_blanks(p);
    take_word(p, key);
    skip_blanks(p);
    take_word(p, value);
    skip_blanks(p);
    more = *p != 0;
    return !key.empty() && !value.empty();
}

// The value as a decimal integer: an optional sign and digits, and nothing else. False when the
// word is not wholly such a number ("0x1", "1abc": a number read from its start would not be the
// one the line meant) or the number does not fit.
bool parse_int(const std::string& word, int& out) {
    const char* s = word.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

void set_flag(uint32_t& word, uint32_t bit, bool on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

// Applies one setting. Null when it took effect, else why it was ignored.
const char* apply_setting(const std::string& key, const std::string& word) {
    GameState& g = game_state;
    int n = 0;
    const bool is_int = parse_int(word, n);
    // Keys that take any value.
    if (key == "LANGUAGE") {
        g.language = (!is_int && word == "GERMAN") ? 1 : 0;
        return nullptr;
    }
    if (key == "SUPERFAST") {
        g.flags2 |= GF2_SUPERFAST;
        return nullptr;
    }
    static constexpr const char* INTEGER_KEYS[] = {"AUTOSAVE", "AI_AUTOSAVE", "DEBUGLEVEL",   "AUTOPLAY", "MPPHOST",
                                                   "SOUND",    "AIWAR",       "SHOWAIGROUND", "DEADLY",   "RANDOM"};
    bool known = false;
    for (const char* k : INTEGER_KEYS)
        known = known || key == k;
    if (!known) return "not a setting the game knows";
    // Every other key takes an integer; a word there (AUTOSAVE ON) changes nothing.
    if (!is_int) return "its value is not a number";
    // A switch is 0 or 1: any other value (AUTOSAVE 2) would turn it on or off by its low bit
    // only, which is never what the line meant. AUTOPLAY only says whether a battle has a human
    // side: it is a switch too.
    static constexpr const char* SWITCH_KEYS[] = {"AUTOSAVE", "AI_AUTOSAVE", "AUTOPLAY",     "MPPHOST",
                                                  "SOUND",    "AIWAR",       "SHOWAIGROUND", "RANDOM"};
    for (const char* k : SWITCH_KEYS)
        if (key == k && n != 0 && n != 1) return "a switch is 0 or 1";
    if (key == "AUTOSAVE")
        set_flag(g.flags, GF_AUTOSAVE, n == 1);
    else if (key == "AI_AUTOSAVE")
        set_flag(g.flags2, GF2_AI_AUTOSAVE, n == 1);
    else if (key == "DEBUGLEVEL")
        g.log_level = n;
    else if (key == "AUTOPLAY")
        g.autoplay = n;
    else if (key == "MPPHOST")
        set_flag(g.flags, GF_HOST, n == 1);
    else if (key == "SOUND")
        set_flag(g.flags, GF_NO_SOUND, n == 0);
    else if (key == "AIWAR")
        set_flag(g.flags2, GF2_AIWAR, n == 1);
    else if (key == "SHOWAIGROUND")
        set_flag(g.flags2, GF2_SHOW_AI_GROUND, n == 1);
    else if (key == "DEADLY") {
        if (n < 0 || n > 6) return "the race is not 0 to 6";
        g.deadly_races[n] = 1;
    } else if (key == "RANDOM") {
        set_flag(g.flags2, GF2_RANDOM_SEED, n == 1);
        if (g.flags2 & GF2_RANDOM_SEED) seed_random(0);
    }
    return nullptr;
}

bool blank(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != '\v' && *text != '\f')
            return false;
    return true;
}

// The lines the game ignores are logged, each once, so that a mistyped setting is found; a hostile
// file cannot flood the log: a few lines are listed, each cut short, printable characters only,
// and the rest are counted.
class IgnoredLines {
public:
    void note(int line, const std::string& text, bool longer, const char* why) {
        if (++count_ > CONFIG_IGNORED_LINES_LISTED) return;
        const std::string shown = printable(text, longer);
        stream_printf(main_log, "log\\halcy.cfg line %d ignored (%s): %s\n", line, why, shown.c_str());
    }
    // A LANGUAGE line whose word names no language the game has: it takes effect (the first
    // language), and is named with the lines ignored, within the same bound.
    void unknown_language(int line, const std::string& word) {
        if (++count_ > CONFIG_IGNORED_LINES_LISTED) return;
        const std::string shown = printable(word, false);
        stream_printf(
            main_log,
            "log\\halcy.cfg line %d: the language %s is not one the game has (GERMAN, ENGLISH), English is used\n",
            line, shown.c_str());
    }
    void finish() {
        if (count_ > CONFIG_IGNORED_LINES_LISTED)
            stream_printf(main_log, "log\\halcy.cfg: %d more lines ignored\n", count_ - CONFIG_IGNORED_LINES_LISTED);
        if (count_ > 0 && main_log) main_log->flush();
    }

private:
    // The text cut short, in printable characters, with "..." when anything was left out.
    static std::string printable(const std::string& text, bool longer) {
        std::string shown;
        for (size_t i = 0; i < text.size() && shown.size() < 40; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\r') break;
            shown += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
        }
        const bool cut = longer || text.size() > shown.size() + (text.ends_with('\r') ? 1 : 0);
        return cut ? shown + "..." : shown;
    }

    int count_ = 0;
};

// One line of the file as it is gathered: its first CONFIG_LINE_MAX + 1 characters are kept, the
// rest only noted, so that a line of any length takes bounded memory and is judged whole.
struct ConfigLine {
    std::string text;
    bool longer = false; // characters beyond those kept
    bool has_nul = false;

    void add(char c) {
        if (c == '\0') has_nul = true;
        if (text.size() <= static_cast<size_t>(CONFIG_LINE_MAX))
            text += c;
        else
            longer = true;
    }
    bool empty() const { return text.empty() && !longer; }
    void clear() {
        text.clear();
        longer = has_nul = false;
    }
};

// The characters of a line that count for its length: the line without a closing CR.
size_t line_length(const ConfigLine& l) {
    if (l.longer) return static_cast<size_t>(CONFIG_LINE_MAX) + 2;
    return l.text.size() - (l.text.ends_with('\r') ? 1 : 0);
}

const std::string TOO_LONG = "longer than " + std::to_string(CONFIG_LINE_MAX) + " characters";

void apply_line(int number, const ConfigLine& l, IgnoredLines& ignored) {
    const char* why = nullptr;
    std::string key, value;
    bool more = false;
    if (l.has_nul)
        why = "it holds a NUL byte";
    else if (line_length(l) > static_cast<size_t>(CONFIG_LINE_MAX))
        why = TOO_LONG.c_str();
    else if (split_line(l.text.c_str(), key, value, more))
        // A line is a key and its value: what follows the value (RANDOM 1 extra) is not understood,
        // and taking the line without it could be other than what it meant.
        why = more ? "something follows its value" : apply_setting(key, value);
    else if (!blank(l.text.c_str()))
        why = "no value";
    if (why)
        ignored.note(number, l.text, l.longer, why);
    else if (key == "LANGUAGE" && value != "GERMAN" && value != "ENGLISH")
        ignored.unknown_language(number, value);
}

} // namespace

int read_config() {
    FileStream* f = stream_open("log\\halcy.cfg", "r");
    game_state.flags |= GF_AUTOSAVE;
    game_state.log_level = 0;
    game_state.autoplay = 0;
    if (!f) return 0;
    // Read in blocks and cut into lines at each LF: a line is one line whatever its length or the
    // bytes it holds, so that a long line is never taken in pieces and a NUL byte does not hide the
    // end of its line.
    IgnoredLines ignored;
    ConfigLine line;
    int number = 1;
    char block[4096];
    size_t got = 0;
    while ((got = f->read(block, 1, sizeof block)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            if (block[i] != '\n') {
                line.add(block[i]);
                continue;
            }
            apply_line(number++, line, ignored);
            line.clear();
        }
    }
    if (!line.empty()) apply_line(number, line, ignored);
    f->close();
    ignored.finish();
    return 0;
}
