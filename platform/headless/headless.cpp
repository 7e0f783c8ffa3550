#include "platform/headless/headless.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/backend.h"
#include "platform/display_internal.h"
#include "platform/palette_convert.h"
#include "platform/screen_map.h"
#include "platform/text_input.h"

namespace platform::headless {
namespace {

// What a scripted event is: an input message, or a step that holds the script or signals.
enum EventKind : uint8_t { EK_MESSAGE, EK_UNTIL_TEXT, EK_WAIT_FOR_SIGNAL, EK_SIGNAL };

struct ScriptedEvent {
    uint32_t at = 0;
    Message msg;
    EventKind kind = EK_MESSAGE;
    std::string text;
};

// The scripted events in time order: a vector read from `head` on, so that a script of a million
// events costs a few reallocations rather than a block allocation every dozen events.
class EventQueue {
public:
    bool empty() const { return head_ == events_.size(); }
    size_t size() const { return events_.size() - head_; }
    const ScriptedEvent& front() const { return events_[head_]; }
    const ScriptedEvent& back() const { return events_.back(); }
    void pop_front() {
        if (++head_ == events_.size()) clear();
    }
    void push_back(const ScriptedEvent& e) { events_.push_back(e); }
    // Moves every queued event later by `ms`: a held script keeps its own timing.
    void delay_all(uint32_t ms) {
        for (size_t i = head_; i < events_.size(); ++i)
            events_[i].at += ms;
    }
    // Moves every queued event earlier by `ms`.
    void bring_forward(uint32_t ms) {
        for (size_t i = head_; i < events_.size(); ++i)
            events_[i].at -= ms;
    }
    // Inserts before the first event that `later` holds for (at the end when none does).
    template <class Later> void insert_before_first(const ScriptedEvent& e, Later later) {
        const auto from = events_.begin() + static_cast<std::ptrdiff_t>(head_);
        events_.insert(std::find_if(from, events_.end(), later), e);
    }
    void clear() {
        events_.clear();
        head_ = 0;
    }

private:
    std::vector<ScriptedEvent> events_;
    size_t head_ = 0;
};

struct State {
    uint32_t now = START_TICKS;
    uint32_t cursor = START_TICKS;
    EventQueue script;
    bool shift = false, control = false;
    bool minimised = false;
    bool cursor_shown = true;
    uint32_t presents = 0;
    // The last page presented and its palette, kept as they came: they are turned into pixels only
    // when a test asks what was shown, as a real display would only show the last of many quick
    // presents (a loading box presents once for every planet a war reads).
    std::vector<uint8_t> shown_page;
    std::array<PaletteEntry, 256> shown_palette{};
    bool shown_converted = false;
    std::vector<uint32_t> shown;
    PageConverter converter;
    // Where the page shown last differed from the one shown before it.
    PixelRect last_change{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    uint32_t time_per_reading = 0;
    uint32_t idle_quit_after = 10 * 60 * 1000;
    uint32_t idle_since = 0;
    bool idle_counting = false;
    bool quit_posted = false;
    // When the step holding the script began holding it, in real milliseconds (0: none holds it).
    uint64_t held_since = 0;
    // Passes over the input (peeks) since the program last waited, counted up to the free ones; the
    // script time the busy passes beyond them have gathered towards the next event.
    uint32_t passes_since_wait = 0;
    uint32_t busy_ms = 0;
};
State g;

uint64_t real_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::filesystem::path signal_path(const std::string& name) {
    const char* folder = std::getenv("HALCY_SIGNALS");
    return std::filesystem::path(folder && *folder ? folder : ".") / name;
}

bool step_passes(const ScriptedEvent& e) {
    if (e.kind == EK_UNTIL_TEXT) return script_text_probe && script_text_probe(e.text.c_str());
    std::error_code ec;
    return std::filesystem::exists(signal_path(e.text), ec);
}

// Tick comparisons that survive the 32-bit wrap: a is not after b.
bool not_after(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) <= 0;
}

void add_event(uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t at) {
    ScriptedEvent e;
    e.at = at;
    e.msg.message = message;
    e.msg.wparam = wparam;
    e.msg.lparam = lparam;
    // An event goes after every event that is not later, so equal times keep their order. Scripts
    // are written forwards in time, so that place is nearly always the end: appending keeps loading
    // a script linear. Only an event placed before queued ones (the clock set back) is searched for.
    if (g.script.empty() || not_after(g.script.back().at, at)) {
        g.script.push_back(e);
        return;
    }
    g.script.insert_before_first(e, [&](const ScriptedEvent& s) { return !not_after(s.at, at); });
}

void add(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!not_after(g.now, g.cursor)) g.cursor = g.now;
    add_event(message, wparam, lparam, g.cursor);
}

intptr_t mouse_lparam(int x, int y) {
    clamp_to_screen(x, y);
    return make_mouse_lparam(x, y);
}

class HeadlessBackend final : public Backend {
public:
    bool start() override {
        g = State{};
        if (const char* path = std::getenv("HALCY_SCRIPT"); path && *path) {
            std::ifstream in(path);
            if (!in) {
                set_last_error(std::string("cannot read the input script ") + path);
                return false;
            }
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            if (!load_script(text.str(), error)) {
                set_last_error(std::string("input script ") + path + ": " + error);
                return false;
            }
        }
        return true;
    }
    void stop() override {}
    bool open_window(const char*) override {
        g.minimised = false;
        return true;
    }
    void close_window() override {}
    void minimise() override { g.minimised = true; }
    void show_cursor(bool show) override { g.cursor_shown = show; }

    void pump_native() override {
        if (g.passes_since_wait < BUSY_PASSES_FREE)
            ++g.passes_since_wait;
        else
            busy_pass();
        while (!g.script.empty() && not_after(g.script.front().at, g.now)) {
            const ScriptedEvent& e = g.script.front();
            if (e.kind == EK_UNTIL_TEXT || e.kind == EK_WAIT_FOR_SIGNAL) {
                if (!step_passes(e)) {
                    if (!g.held_since) g.held_since = real_ms();
                    if (real_ms() - g.held_since > SCRIPT_GATE_SECONDS * 1000ull && !g.quit_posted) {
                        std::fprintf(stderr, "halcy: the script waited too long for %s '%s'\n",
                                     e.kind == EK_UNTIL_TEXT ? "the text" : "the signal", e.text.c_str());
                        g.quit_posted = true;
                        post_quit_message(1);
                    }
                    return;
                }
                g.held_since = 0;
                const uint32_t late = g.now - e.at;
                g.script.pop_front();
                g.script.delay_all(late);
                continue;
            }
            if (e.kind == EK_SIGNAL) {
                std::ofstream(signal_path(e.text)) << "1\n";
                g.script.pop_front();
                continue;
            }
            Message m = e.msg;
            g.script.pop_front();
            post_message(m.message, m.wparam, m.lparam);
        }
    }

    void wait_native(uint32_t timeout_ms) override {
        g.passes_since_wait = 0;
        g.busy_ms = 0;
        if (!g.script.empty()) {
            g.idle_counting = false;
            const ScriptedEvent& front = g.script.front();
            const uint32_t next = front.at;
            if (not_after(next, g.now) && (front.kind == EK_UNTIL_TEXT || front.kind == EK_WAIT_FOR_SIGNAL)) {
                // The script is held by other programs: real time passes, a little at a time.
                const uint32_t step = std::min<uint32_t>(timeout_ms, 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(step));
                g.now += step;
                return;
            }
            if (not_after(next, g.now)) return;
            const uint32_t until = g.now + timeout_ms;
            g.now = not_after(next, until) ? next : until;
            return;
        }
        g.now += timeout_ms;
        if (!g.idle_counting) {
            g.idle_counting = true;
            g.idle_since = g.now;
        }
        if (g.idle_quit_after && !g.quit_posted && g.now - g.idle_since >= g.idle_quit_after) {
            g.quit_posted = true;
            post_quit_message(0);
        }
    }

    uint32_t ticks() override {
        const uint32_t t = g.now;
        g.now += g.time_per_reading;
        return t;
    }

    // The modifier keys are as the messages handled so far left them.
    void message_taken(const Message& m) override {
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
            const bool down = m.message == WM_KEYDOWN;
            if (m.wparam == VK_SHIFT) g.shift = down;
            if (m.wparam == VK_CONTROL) g.control = down;
        }
        // Keys released while another window had the focus never send their key-up.
        if (m.message == WM_ACTIVATEAPP && m.wparam == 0) g.shift = g.control = false;
    }

    bool modifier_held(uint32_t vk) override {
        if (vk == VK_SHIFT) return g.shift;
        if (vk == VK_CONTROL) return g.control;
        return false;
    }

    // No keyboard layout here: a key types what it types on a US keyboard, and nothing with Control
    // held, as on Windows.
    uint8_t typed_char(uint32_t vk) override { return g.control ? 0 : us_keyboard_char(vk, g.shift); }

    void present(const uint8_t* page, const PaletteEntry* palette) override {
        show(page, palette, PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
        // Nothing is known of how this page stands to the one the next flip brings.
        g.last_change = PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    }

    // The flipped page is the one shown two flips ago with what was blitted since: it differs from
    // the page shown last only there and where that one differed from it.
    void present_flipped(const uint8_t* page, const PaletteEntry* palette, const PixelRect& blitted) override {
        const PixelRect& c = g.last_change;
        PixelRect look = blitted;
        if (look.left >= look.right || look.top >= look.bottom) {
            look = c;
        } else if (c.left < c.right && c.top < c.bottom) {
            look = PixelRect{std::min(look.left, c.left), std::min(look.top, c.top), std::max(look.right, c.right),
                             std::max(look.bottom, c.bottom)};
        }
        g.last_change = show(page, palette, look);
    }

private:
    // A pass of a program that has long gone on without waiting (computer players in fast mode
    // skip every delay): the clock stands still there, so the pass stands for one millisecond of
    // the script's time instead, and a script's wait (and the close after it) comes due while the
    // program works, as it would on a real clock. The clock itself stays where it is: what the
    // program reads of the time is as before, and the same run gives the same passes again. A
    // script that has run out is left to the idle end: a computer-only game plays on to its end.
    static void busy_pass() {
        if (g.script.empty()) return;
        // The script's next event comes a millisecond nearer; a held step or a due event is left.
        // The events are moved once the passes have made up the time to the next one.
        const uint32_t next = g.script.front().at;
        if (not_after(next, g.now)) {
            g.busy_ms = 0;
            return;
        }
        if (++g.busy_ms >= next - g.now) {
            g.script.bring_forward(next - g.now);
            g.cursor -= next - g.now;
            g.busy_ms = 0;
        }
    }

    // Shows the page, looking for changes from the page shown last only inside `look`; returns
    // the box of what changed (everything when the palette changed).
    PixelRect show(const uint8_t* page, const PaletteEntry* palette, const PixelRect& look) {
        ++g.presents;
        const bool same_palette =
            !g.shown_page.empty() && std::memcmp(g.shown_palette.data(), palette, sizeof g.shown_palette) == 0;
        if (!same_palette) {
            // A new palette recolours every pixel, as on an 8-bit display; the pixels are made when
            // a test asks for them.
            std::copy(palette, palette + 256, g.shown_palette.begin());
            g.shown_page.assign(page, page + SCREEN_BYTES);
            g.shown_converted = false;
            return PixelRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        }
        // The same palette: only the stretch of each row that changed since the last present is
        // taken (and converted, when the pixels were asked for), as the window's back end paints
        // only what changed.
        const int x0 = std::max(look.left, 0), x1 = std::min(look.right, SCREEN_WIDTH);
        const int y0 = std::max(look.top, 0), y1 = std::min(look.bottom, SCREEN_HEIGHT);
        PixelRect changed{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
        for (int y = y0; y < y1 && x0 < x1; ++y) {
            const size_t row = static_cast<size_t>(y) * SCREEN_PITCH + static_cast<size_t>(x0);
            int left = 0, right = 0;
            if (!changed_span(g.shown_page.data() + row, page + row, x1 - x0, left, right)) continue;
            const size_t at = row + static_cast<size_t>(left), n = static_cast<size_t>(right - left);
            std::memcpy(g.shown_page.data() + at, page + at, n);
            if (g.shown_converted) g.converter.convert(page + at, g.shown.data() + at, n);
            changed.left = std::min(changed.left, x0 + left);
            changed.right = std::max(changed.right, x0 + right);
            changed.top = std::min(changed.top, y);
            changed.bottom = y + 1;
        }
        return changed.left < changed.right ? changed : PixelRect{0, 0, 0, 0};
    }
};

bool parse_int(std::string_view word, long& out) {
    if (word.empty()) return false;
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out, base);
    return ec == std::errc() && ptr == word.data() + word.size();
}

bool parse_key(const std::string& word, uint32_t& vk) {
    long n = 0;
    if (word.size() > 1 && parse_int(word, n)) {
        if (n <= 0 || n > 0xFF) return false;
        vk = static_cast<uint32_t>(n);
        return true;
    }
    vk = vk_from_name(word.c_str());
    return vk != 0;
}

} // namespace

void set_time(uint32_t ms) {
    g.now = ms;
    g.cursor = ms;
}
void advance_time(uint32_t ms) {
    g.now += ms;
}

void set_time_per_reading(uint32_t ms) {
    g.time_per_reading = ms;
}

void script_wait(uint32_t ms) {
    if (!not_after(g.now, g.cursor)) g.cursor = g.now;
    g.cursor += ms;
}
void script_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    add(message, wparam, lparam);
}
void script_key_down(uint32_t vk) {
    add(WM_KEYDOWN, vk, 1);
}
void script_key_up(uint32_t vk) {
    add(WM_KEYUP, vk, 1 | KEY_PREVIOUSLY_DOWN | KEY_TRANSITION_UP);
}
void script_key(uint32_t vk) {
    script_key_down(vk);
    script_key_up(vk);
}
void script_hold_key(uint32_t vk, uint32_t ms) {
    script_key_down(vk);
    const uint32_t start = g.cursor;
    for (uint32_t t = KEY_REPEAT_DELAY; t < ms; t += KEY_REPEAT_INTERVAL)
        add_event(WM_KEYDOWN, vk, 1 | KEY_PREVIOUSLY_DOWN, start + t);
    g.cursor = start + ms;
    script_key_up(vk);
}
void script_mouse_move(int x, int y) {
    add(WM_MOUSEMOVE, 0, mouse_lparam(x, y));
}
void script_left_down(int x, int y) {
    add(WM_LBUTTONDOWN, 1, mouse_lparam(x, y));
}
void script_left_up(int x, int y) {
    add(WM_LBUTTONUP, 0, mouse_lparam(x, y));
}
void script_right_down(int x, int y) {
    add(WM_RBUTTONDOWN, 2, mouse_lparam(x, y));
}
void script_right_up(int x, int y) {
    add(WM_RBUTTONUP, 0, mouse_lparam(x, y));
}
void script_left_click(int x, int y) {
    script_mouse_move(x, y);
    script_left_down(x, y);
    script_left_up(x, y);
}
void script_right_click(int x, int y) {
    script_mouse_move(x, y);
    script_right_down(x, y);
    script_right_up(x, y);
}
void script_activate(bool active) {
    add(WM_ACTIVATEAPP, active ? 1 : 0, 0);
}
void script_pointer_leave() {
    add(WM_MOUSELEAVE, 0, 0);
}
void script_close() {
    add(WM_QUIT, 0, 0);
}

void add_step(EventKind kind, std::string_view text) {
    if (!not_after(g.now, g.cursor)) g.cursor = g.now;
    ScriptedEvent e;
    e.at = g.cursor;
    e.kind = kind;
    e.text = std::string(text);
    if (g.script.empty() || not_after(g.script.back().at, e.at)) {
        g.script.push_back(e);
        return;
    }
    g.script.insert_before_first(e, [&](const ScriptedEvent& s) { return !not_after(s.at, e.at); });
}

void script_until(std::string_view text) {
    add_step(EK_UNTIL_TEXT, text);
}
void script_signal(std::string_view name) {
    add_step(EK_SIGNAL, name);
}
void script_wait_for_signal(std::string_view name) {
    add_step(EK_WAIT_FOR_SIGNAL, name);
}

namespace {

// A signal's name: a plain file name, so that a script names no other place.
bool signal_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return name[0] != '.';
}

} // namespace

bool load_script(std::string_view text, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // `until` takes the rest of the line, blanks included.
        if (line.rfind("until ", 0) == 0) {
            std::string wanted = line.substr(6);
            while (!wanted.empty() && (wanted.back() == ' ' || wanted.back() == '\r' || wanted.back() == '\t'))
                wanted.pop_back();
            if (wanted.empty() || wanted.size() > 200) {
                error = "line " + std::to_string(number) + ": until takes a text";
                return false;
            }
            script_until(wanted);
            continue;
        }
        std::istringstream words(line);
        std::string cmd, a, b, extra;
        words >> cmd >> a >> b >> extra;
        if (cmd.empty()) continue;
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!extra.empty()) return fail("too many words");
        long x = 0, y = 0;
        uint32_t vk = 0;
        const bool two_numbers = parse_int(a, x) && parse_int(b, y);
        if (cmd == "wait") {
            if (!b.empty() || !parse_int(a, x) || x < 0 || x > 24L * 3600 * 1000)
                return fail("wait takes milliseconds");
            script_wait(static_cast<uint32_t>(x));
        } else if (cmd == "key" || cmd == "down" || cmd == "up") {
            if (!b.empty() || !parse_key(a, vk)) return fail("unknown key");
            if (cmd == "key")
                script_key(vk);
            else if (cmd == "down")
                script_key_down(vk);
            else
                script_key_up(vk);
        } else if (cmd == "hold") {
            if (!parse_key(a, vk) || !parse_int(b, y) || y < 0 || y > 600000) return fail("hold takes a key and ms");
            script_hold_key(vk, static_cast<uint32_t>(y));
        } else if (cmd == "move" || cmd == "click" || cmd == "rclick" || cmd == "ldown" || cmd == "lup" ||
                   cmd == "rdown" || cmd == "rup") {
            if (!two_numbers || x < -100000 || x > 100000 || y < -100000 || y > 100000)
                return fail("a pointer command takes x and y");
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            if (cmd == "move")
                script_mouse_move(ix, iy);
            else if (cmd == "click")
                script_left_click(ix, iy);
            else if (cmd == "rclick")
                script_right_click(ix, iy);
            else if (cmd == "ldown")
                script_left_down(ix, iy);
            else if (cmd == "lup")
                script_left_up(ix, iy);
            else if (cmd == "rdown")
                script_right_down(ix, iy);
            else
                script_right_up(ix, iy);
        } else if (cmd == "activate") {
            if (!b.empty() || !parse_int(a, x) || (x != 0 && x != 1)) return fail("activate takes 0 or 1");
            script_activate(x == 1);
        } else if (cmd == "signal" || cmd == "waitfor") {
            if (!b.empty() || !signal_name_ok(a)) return fail("a signal takes a plain file name");
            if (cmd == "signal")
                script_signal(a);
            else
                script_wait_for_signal(a);
        } else if (cmd == "leave") {
            if (!a.empty()) return fail("leave takes nothing");
            script_pointer_leave();
        } else if (cmd == "close") {
            if (!a.empty()) return fail("close takes nothing");
            script_close();
        } else {
            return fail("unknown command");
        }
    }
    return true;
}

size_t script_remaining() {
    return g.script.size();
}
void clear_script() {
    g.script.clear();
}
void set_idle_quit_after(uint32_t ms) {
    g.idle_quit_after = ms;
}

uint32_t present_count() {
    return g.presents;
}
std::vector<uint32_t> shown_rgb() {
    if (!g.shown_converted && !g.shown_page.empty()) {
        g.converter.set_palette(g.shown_palette.data());
        g.shown.resize(SCREEN_BYTES);
        g.converter.convert(g.shown_page.data(), g.shown.data(), SCREEN_BYTES);
        g.shown_converted = true;
    }
    return g.shown;
}
bool window_minimised() {
    return g.minimised;
}
bool system_cursor_shown() {
    return g.cursor_shown;
}
void lose_surfaces() {
    display_lose_surfaces();
}

} // namespace platform::headless

namespace platform {
std::unique_ptr<Backend> make_headless_backend() {
    return std::make_unique<headless::HeadlessBackend>();
}
} // namespace platform
