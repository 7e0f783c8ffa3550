// The reconnection after a saved network game was loaded: the host makes its session again, every
// other machine finds and joins it, each claims the race slot it held when the game was saved, and
// once every living human side holds a slot and every machine that watched is back the game goes on.
// The players' ids are new; only the slot table ties the machines to their races.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "net/mpp.h"
#include "rules/ground_war.h"
#include "rules/space_turn.h"
#include "rules/turn_control.h"
#include "rules/world_reset.h"
#include "rules/visibility.h"
#include "shell/diagnostics.h"
#include "shell/main_state.h"
#include "shell/map_screen_port.h"
#include "shell/popup.h"
#include "shell/pump.h"
#include "shell/screen.h"
#include "shell/screen_manager.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/records.h"
#include "world/save_game.h"
#include "world/ui_text.h"

namespace {

// Real time: the other machines run on their own clocks, whatever this program's clock does while
// it idles.
uint64_t real_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned popup_closes();

// The pause between two searches for the session: the window's messages are pumped meanwhile (the
// popup can be closed), and where the program's clock runs ahead of real time (headless, fast
// mode) the rest of the second is slept. It ends early once the popup was closed since
// `closes_at_start`: the player gave the wait up, and the load screen the box's OK showed must not
// stand for the rest of the pause while nothing takes its buttons.
void pause_between(int ms, unsigned closes_at_start) {
    constexpr int SLICE_MS = 50;
    const uint64_t start = real_ms();
    // Fast mode skips the game's own delays, pumping included: here the pause is the only place
    // where the window's messages are handled, so it pumps in fast mode too (else the player could
    // not close the popup, and a waiting machine would show nothing new).
    const uint32_t fast = game_state.flags2 & GF2_SUPERFAST;
    game_state.flags2 &= ~GF2_SUPERFAST;
    for (int paused = 0; paused < ms && popup_closes() == closes_at_start; paused += SLICE_MS)
        pause_ms(std::min(SLICE_MS, ms - paused));
    game_state.flags2 |= fast;
    while (popup_closes() == closes_at_start) {
        const uint64_t spent = real_ms() - start;
        if (spent >= static_cast<uint64_t>(ms)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(SLICE_MS, ms - spent)));
    }
}

void show_popup(const char* text) {
    if (!popup_sm) return;
    popup_sm->popup_set_text(text);
    popup_sm->switch_to();
}

unsigned popup_closes() {
    return popup_sm ? popup_sm->closes : 0;
}

// A reconnection that ends before the game began leaves nothing of the loaded game: the world is put
// away (no side of it is taken over or played on), and the load screen the box leads to is the front
// end's, whose Cancel goes to the Battles screen and where the quitting keys end the program.
void put_world_away() {
    if (mpp_dplay) mpp_close_session();
    game_state.flags &= ~(GF_NETWORK | GF_HOST);
    game_state.flags2 &= ~GF2_LOCAL_TURN;
    reset_game_world();
}

// This machine's player gave the wait up: the load screen shows already. The host first tells the
// other machines, so that each says why its own wait ended.
void given_up() {
    if ((game_state.flags & GF_HOST) && mpp_dplay) mpp_send_host_gave_up();
    mpp_close_session();
    mpp_reconnect_outcome = -1;
    log_error_line("MPP reconnect: given up by the player");
    // The box's OK showed the load screen while the world was still there: once it is put away the
    // screen is shown again as the front end's.
    put_world_away();
    if (load_sm && current_sm == load_sm) load_sm->switch_to();
}

// The host's session ended before the game began: its player gave the reconnection up, or its
// machine left. The box says which, and its OK shows the load screen.
void host_gone(int why) {
    mpp_close_session();
    mpp_reconnect_outcome = -1;
    const char* text = why == HOST_GAVE_UP ? "The host gave up waiting.\nThe reloaded game did not begin."
                                           : "The host's machine left.\nThe reloaded game did not begin.";
    log_error_line("MPP reconnect: %s", why == HOST_GAVE_UP ? "the host gave up waiting" : "the host's machine left");
    if (popup_sm) popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
    show_popup(text);
}

void fail(const char* why) {
    mpp_reconnect_outcome = -1;
    log_error_line("MPP reconnect: %s", why);
    if (popup_sm) {
        popup_sm->popup_set_action(-1);
        popup_sm->message[0] = 0;
    }
    // The load screen shown now is the front end's: the world goes first.
    put_world_away();
    if (load_sm) load_sm->switch_to();
}

// The host refused this machine's claim because its saved game differs: the box says so and its
// OK shows the load screen, as closing the wait's box does.
void refused_for_world() {
    mpp_reconnect_outcome = -1;
    log_error_line("MPP reconnect: this machine's saved game differs from the host's");
    if (popup_sm) popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
    show_popup("This machine's saved game differs from the host's: it cannot play on.");
}

// The host's session was not found in the time a joining machine looks for it: the box says so (a
// machine that went back to the load screen without a word would leave its player guessing), and its
// OK shows the load screen.
void not_found_in_time() {
    mpp_reconnect_outcome = -1;
    log_error_line("MPP reconnect: the host's session was not found in time");
    char text[POPUP_MESSAGE_SIZE];
    std::snprintf(text, sizeof text,
                  "The host's session \"%s\" was not found in %u s:\nthis machine stopped looking for it.",
                  game_state.join_session_name, static_cast<unsigned>((mpp_reconnect_limit_ms + 999) / 1000));
    if (popup_sm) popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
    show_popup(text);
}

// The host refused this machine's join: its game went on without this machine (a player who left
// cannot come back into it), or every seat is taken. Trying again changes nothing: the box says why
// at once, and its OK shows the load screen. The machine of a destroyed side, which the others did
// not wait for, is told that the war went on without it.
void refused_join() {
    mpp_reconnect_outcome = -1;
    log_error_line("MPP reconnect: the host refused the join: %s", mpp_join_refused_text);
    if (popup_sm) popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
    const Player* own = game_state.net_slot >= 0 ? player_of_race(game_state.net_slot_race) : nullptr;
    if (own && own->eliminated && std::strcmp(mpp_join_refused_text, MPP_JOIN_GAME_BEGUN) == 0) {
        log_error_line("MPP reconnect: this machine's side was destroyed: the war went on without it");
        show_popup("The war went on without this machine:\nits side was destroyed, and the game has begun.");
        return;
    }
    show_popup(mpp_join_refused_text);
}

} // namespace

namespace {

// Whether a living human side is still missing: a claimed slot stands for its race. The session's
// set-up puts every race of the game into a slot before any machine claimed one, so a slot in use
// alone says nothing. A destroyed side is not waited for: its machine, if it comes while the others
// are still awaited, watches, and one that comes after the game began is told that the war went on.
bool side_missing(const Player& player) {
    if (!player.human || player.eliminated) return false;
    for (int i = 0; i < mpp_slot_count && i < MPP_SLOTS; ++i)
        if (mpp_slots[i].in_use && mpp_slots[i].claimed && mpp_slots[i].race == player.race) return false;
    return true;
}

} // namespace

int mpp_all_sides_joined() {
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p)
        if (side_missing(players[p])) return 0;
    return 1;
}

namespace {

// The sides still missing, less the host's while the host waits for watching machines before it
// claims it (named apart, on a machine other than the host).
std::string missing_sides_but(int race) {
    std::string names;
    for (int p = 0; p < NumPlayers && p < MAX_PLAYERS; ++p) {
        if (!side_missing(players[p]) || players[p].race == race) continue;
        if (!names.empty()) names += ", ";
        names += race_name(players[p].race);
    }
    return names;
}

} // namespace

std::string mpp_missing_sides() {
    return missing_sides_but(-1);
}

std::string mpp_reconnect_wait_text() {
    const bool host = (game_state.flags & GF_HOST) != 0;
    const int host_slot = mpp_host_awaiting_slot;
    const int host_race =
        host_slot >= 0 && host_slot < mpp_slot_count && host_slot < MPP_SLOTS ? mpp_slots[host_slot].race : -1;
    std::string text;
    const std::string names = missing_sides_but(host_race);
    if (!names.empty()) text = "Waiting for " + names;
    if (mpp_host_awaited_watchers > 0) {
        char line[80];
        std::snprintf(line, sizeof line,
                      host ? "Waiting for %d watching machine%s" : "The host waits for %d watching machine%s",
                      mpp_host_awaited_watchers, mpp_host_awaited_watchers == 1 ? "" : "s");
        text += (text.empty() ? "" : "\n") + std::string(line);
    }
    if (mpp_reconnect_note[0]) text += (text.empty() ? "" : "\n") + std::string(mpp_reconnect_note);
    return text;
}

namespace {

// The machines that watched when the game was saved (a count no session could hold counts as none).
int saved_watchers() {
    return game_state.net_watchers > 0 && game_state.net_watchers <= 64 ? game_state.net_watchers : 0;
}

// On the host: waits until every other living human side holds its slot again and as many machines
// watch as watched when the game was saved, both counted on every pass: a watcher that gives its
// wait up frees its place, and it (or another watching machine) may come back until the game
// begins. Only then does the host claim its own slot. With that claim every machine sees every side
// back at the same point of the host's order, so no machine begins while one is still awaited, and
// a watcher that comes back late misses none of the game. Meanwhile the other machines are told that
// the host is there and what it waits for. False when the wait was given up or failed.
bool host_waits_for_the_others(unsigned closes_at_start) {
    const int slot = game_state.net_slot;
    if (slot < 0 || slot >= mpp_slot_count || slot >= MPP_SLOTS) {
        fail("the saved race slot was refused");
        return false;
    }
    const int own_race = mpp_slots[slot].race;
    mpp_host_awaiting_slot = slot;
    struct Over {
        ~Over() {
            mpp_host_awaited_watchers = 0;
            mpp_host_awaiting_slot = -1;
        }
    } over;
    bool told = false;
    std::string shown;
    for (;;) {
        const int missing = std::max(0, saved_watchers() - static_cast<int>(mpp_watchers.size()));
        if (missing > 0 && missing != mpp_host_awaited_watchers)
            log_error_line("MPP reconnect: waiting for %d watching machine%s", missing, missing == 1 ? "" : "s");
        if (!told || missing != mpp_host_awaited_watchers) {
            mpp_host_awaited_watchers = missing;
            mpp_send_watchers_awaited(0);
            told = true;
        }
        if (missing == 0 && missing_sides_but(own_race).empty()) return true;
        const std::string waits = mpp_reconnect_wait_text();
        if (waits != shown) {
            shown = waits;
            char text[POPUP_MESSAGE_SIZE];
            std::snprintf(text, sizeof text, "%s\n%s", ui_string(518), waits.c_str());
            show_popup(text);
        }
        MPP_check_messages();
        if (!mpp_dplay) {
            mpp_close_session();
            fail("the session was lost");
            return false;
        }
        if (popup_closes() != closes_at_start) {
            given_up();
            return false;
        }
        pause_between(500, closes_at_start);
    }
}

} // namespace

void mpp_reconnect() {
    slog_print("--- mpp_reconnect() ---");
    stream_printf(main_log, "MPP reconnect: loaded world checksum %d\n", mpp_world_checksum());
    if (main_log) main_log->flush();
    if (backdrop_sm) backdrop_sm->switch_to();
    if (popup_sm) {
        popup_sm->popup_set_action(POPUP_LOAD_SCREEN);
        popup_sm->popup_set_icon(-1);
        popup_sm->popup_set_autoclose(0);
    }
    show_popup(ui_string(515));
    mpp_reconnect_outcome = 0;
    mpp_reconnect_note[0] = 0;
    mpp_host_awaited_watchers = 0;
    mpp_host_awaiting_slot = -1;
    mpp_reconnect_host_gone = HOST_HERE;
    mpp_session_broken = 0;
    const unsigned closes_at_start = popup_closes();
    mpp_reconnecting = 1;
    // The waits below pump only through their pauses, inside a pump step: the box's own OK (and Esc,
    // which presses it) must still reach it there, since it is the only way out of the wait.
    screen_taking_presses_in_pump = popup_sm;
    struct Clear {
        ~Clear() {
            mpp_reconnecting = 0;
            screen_taking_presses_in_pump = nullptr;
            mpp_reconnect_host_gone = HOST_HERE;
            if (mpp_reconnect_outcome != 1) put_world_away();
        }
    } clear;

    if (game_state.flags & GF_HOST) {
        if (mpp_select_service_by_name(game_state.service_name) != 0) return fail("the saved provider is not here");
        show_popup(ui_string(516));
        if (MPP_new_session() != 0) return fail("the session could not be made again");
    } else {
        // The host may start later than this machine: the search is made again about every three
        // seconds (a search, then a pause of a second), for a bounded time.
        const uint64_t give_up = real_ms() + mpp_reconnect_limit_ms;
        for (int attempt = 1;; ++attempt) {
            const uint64_t attempt_start = real_ms();
            char text[POPUP_MESSAGE_SIZE];
            if (attempt == 1)
                std::snprintf(text, sizeof text, "%s", ui_string(517));
            else
                std::snprintf(text, sizeof text, "%s\nNo session yet: attempt %d", ui_string(517), attempt);
            show_popup(text);
            if (attempt > 1) log_error_line("MPP reconnect: no session \"%s\" yet, attempt %d", game_state.join_session_name, attempt);
            if (mpp_select_service_by_name(game_state.service_name) != 0)
                return fail("the saved provider is not here");
            char names[MPP_MAX_SESSIONS][32];
            mpp_join_refused_text[0] = 0;
            if (MPP_get_sessions(names, MPP_MAX_SESSIONS) > 0 &&
                mpp_join_session_by_name(game_state.join_session_name) == 0)
                break;
            if (mpp_join_refused_text[0]) {
                mpp_close_session();
                return refused_join();
            }
            if (real_ms() > give_up) {
                mpp_close_session();
                return not_found_in_time();
            }
            // A search that ended early (nobody answers at all) is made up to the usual three seconds.
            const uint64_t spent = real_ms() - attempt_start;
            pause_between(spent + 1000 < 3000 ? static_cast<int>(3000 - spent) : 1000, closes_at_start);
            // The player closed the popup: the load screen shows already.
            if (popup_closes() != closes_at_start) return given_up();
        }
    }
    if (mpp_create_player_numbered() != 0) return fail("no player could be made");
    mpp_claim_confirmed = 0;
    if (!(game_state.flags & GF_HOST) && game_state.net_slot == -1) {
        // This machine watched: it claims no slot, and the host checks its build.
        mpp_send_request_race(-1, game_state.net_player_name, 0);
    } else {
        // The host takes its slot only once every other side and every machine that watched is
        // back: until then no machine sees every side back and the game stays still.
        if ((game_state.flags & GF_HOST) && !host_waits_for_the_others(closes_at_start)) return;
        if (MPP_request_race(game_state.net_slot, game_state.net_player_name) != 1)
            return fail("the saved race slot was refused");
    }
    show_popup(ui_string(518));
    // Every living human side must hold its slot again. The wait says whom it waits for; closing
    // the popup gives the reconnection up (the program would otherwise wait for a side that never
    // comes back, with no way out).
    // A machine other than the host goes on only once the host took its claim: its own table holds
    // its claim at once, and the host may still refuse it.
    const bool host = (game_state.flags & GF_HOST) != 0;
    std::string shown;
    while (!mpp_all_sides_joined() || (!host && !mpp_claim_confirmed)) {
        if (mpp_claim_refused == CLAIM_OTHER_WORLD) {
            mpp_close_session();
            return refused_for_world();
        }
        if (mpp_claim_refused) {
            mpp_close_session();
            return fail("the saved race slot was refused");
        }
        const std::string missing = mpp_reconnect_wait_text();
        if (missing != shown && !missing.empty()) {
            shown = missing;
            char text[POPUP_MESSAGE_SIZE];
            std::snprintf(text, sizeof text, "%s\n%s", ui_string(518), missing.c_str());
            show_popup(text);
        }
        MPP_check_messages();
        // Without the host no side can come back, and nothing of the loaded game is played alone.
        if (!host && mpp_reconnect_host_gone != HOST_HERE) return host_gone(mpp_reconnect_host_gone);
        if (!mpp_dplay) {
            mpp_close_session();
            return fail("the session was lost");
        }
        if (popup_closes() != closes_at_start) return given_up();
        pause_between(500, closes_at_start);
    }
    // The game goes on: the session takes no new machine and no claim.
    mpp_game_begun = 1;
    restart_autosaves_after_load();
    if ((game_state.flags & GF_HOST) && mpp_dplay) mpp_dplay->EnableNewPlayers(false);
    count_live_players();
    // The watcher count later saves record is the saved game's: the host waited for that many. A
    // machine that came to watch besides is not of the saved game, and no later reload waits for it;
    // a watcher that left before the begin is missing as one that leaves later is.
    if (game_state.flags & GF_HOST)
        game_state.net_watchers = std::min(saved_watchers(), static_cast<int32_t>(mpp_watchers.size()));
    mpp_local_slot = game_state.net_slot;
    mpp_local_player_index = -1;
    if (mpp_local_slot >= 0 && mpp_local_slot < MPP_SLOTS)
        mpp_local_player_index = player_index_of_race(mpp_slots[mpp_local_slot].race);
    mpp_reconnect_outcome = 1;
    log_error_line("MPP reconnect: every side is back; this machine plays player %d", mpp_local_player_index);
    // The popup goes without its action: the game is shown, not the load screen.
    if (popup_sm) {
        popup_sm->popup_set_action(-1);
        popup_sm->message[0] = 0;
    }
    if (current_map == &space_map) {
        reset_highlight_mode();
        reveal_for_player(game_query.whose_turn(&space_map));
        highlight_visible_hexes();
    }
    // The saved map is the saving machine's: this machine shows its own.
    show_loaded_map();
    // The saved flag is the saving machine's: here the flag follows whose side is on turn.
    update_local_turn();
    map_screen_port().return_to_main_screen();
    set_main_state(st_get_events);
}
