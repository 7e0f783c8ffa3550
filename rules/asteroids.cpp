// Asteroid fields: dealing the contents when a world is built, and exploring a field.
#include "rules/asteroids.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rules/attack_display.h"
#include "rules/combat.h"
#include "rules/hex_explosion.h"
#include "rules/movement.h"
#include "rules/unit_actions.h"
#include "shell/diagnostics.h"
#include "shell/map_screen_port.h"
#include "shell/net_port.h"
#include "shell/sound_port.h"
#include "shell/surfaces.h"
#include "shell/pump.h"
#include "world/game_query.h"
#include "world/game_state.h"
#include "world/map_view.h"
#include "world/random.h"
#include "world/startup_data.h"
#include "world/ui_text.h"
#include "world/unit_lifecycle.h"
#include "world/unit_types.h"
#include "world/unit_utils.h"

namespace {

// One template row: texts, damage, rewards, kind, hazard bits, flags and the discovery sound.
constexpr AsteroidContent asteroid_template(int title, int first, int repeat, int damage, int first_rp, int repeat_rp,
                                            int kind, int hazard, int single_copy, int one_shot, int sound) {
    AsteroidContent a;
    a.magic = ASTEROID_MAGIC;
    a.title_text = title;
    a.first_text = first;
    a.repeat_text = repeat;
    a.damage = damage;
    a.first_rp = first_rp;
    a.repeat_rp = repeat_rp;
    a.kind = kind;
    a.hazard = hazard;
    a.single_copy = single_copy;
    a.one_shot = one_shot;
    a.sound = sound;
    return a;
}

constexpr AsteroidContent asteroid_end_record() {
    AsteroidContent a;
    a.magic = ASTEROID_MAGIC;
    a.copy_count = -1;
    a.title_text = -1;
    a.first_text = -1;
    a.repeat_text = -1;
    return a;
}

constexpr int SOUND_KIND_ANCIENT = 1;
constexpr int SOUND_KIND_MINED = 4;
constexpr int SOUND_KIND_CONTAMINATION = 7;
constexpr int ASTEROID_SOUND_VOLUME = 64;
constexpr int ASTEROID_SOUND_PAN = 64;
constexpr int ASTEROID_SOUND_PRIORITY = 50;

} // namespace

AsteroidContent asteroid_templates[ASTEROID_TEMPLATE_COUNT + 1] = {
    asteroid_template(1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0),
    asteroid_template(2, 3, 4, 0, 500, 0, 1, 0, 1, 0, 1),
    asteroid_template(5, 3, 4, 0, 500, 0, 1, 0, 1, 0, 3),
    asteroid_template(8, 18, 19, 0, 200, 0, 1, 0, 0, 0, 4),
    asteroid_template(8, 18, 19, 0, 300, 0, 1, 0, 0, 0, 4),
    asteroid_template(8, 18, 19, 0, 350, 0, 1, 0, 0, 0, 4),
    asteroid_template(17, 18, 19, 0, 400, 0, 1, 0, 0, 0, 4),
    asteroid_template(17, 18, 19, 0, 500, 0, 1, 0, 0, 0, 4),
    asteroid_template(20, 21, -1, 0, 200, 0, 1, 0, 0, 1, 5),
    asteroid_template(22, 18, 19, 0, 200, 0, 1, 0, 0, 0, 4),
    asteroid_template(23, 18, 19, 0, 250, 0, 1, 0, 0, 0, 4),
    asteroid_template(24, 18, 19, 0, 300, 0, 1, 0, 0, 0, 4),
    asteroid_template(25, 18, 19, 0, 300, 0, 1, 0, 0, 0, 4),
    asteroid_template(26, 18, 19, 0, 300, 0, 1, 0, 0, 0, 4),
    asteroid_template(27, 21, 28, 0, 400, 0, 1, 0, 0, 0, 6),
    asteroid_template(29, -1, -1, 0, 0, 0, -1, AH_HIDDEN_SHIP, 0, 0, 2),
    asteroid_template(30, 31, 31, 0, -100, -100, -1, 0, 0, 0, 7),
    asteroid_template(32, 33, 33, 0, 0, 0, -1, AH_FUEL, 0, 0, 8),
    asteroid_template(34, -1, -1, 5, 0, 0, -1, AH_EXPLODES, 0, 0, 9),
    asteroid_template(35, -1, -1, 5, 0, 0, -1, AH_BREAKS_APART, 0, 0, 9),
    asteroid_end_record(),
};

namespace {

bool space_hex_in_map(int hex) {
    return space_map.hexes && hex >= 0 && hex < space_map.width * space_map.height;
}

// The content of a listed asteroid hex, or null after the report `code`.
AsteroidContent* listed_content(int hex, int code) {
    AsteroidContent* content = space_hex_in_map(hex) ? hex_asteroid(space_map.hexes[hex]) : nullptr;
    if (!content || !is_asteroid_record(content)) {
        report_exception(code);
        return nullptr;
    }
    return content;
}

// 2 x n swaps of entries at two drawn positions in first..n-1 (two draws per swap, in that order).
void shuffle_entries(int* list, int n, int first) {
    if (n - first < 2) return;
    for (int k = 0; k < 2 * n; ++k) {
        const int i = random_range(first, n - 1);
        const int j = random_range(first, n - 1);
        if (i == j) continue;
        const int t = list[i];
        list[i] = list[j];
        list[j] = t;
    }
}

// The next template of a list in turn, passing over a single-copy template that was dealt already.
// When every template of the list is used up the asteroid gets the empty template.
int next_template(const int* list, int n, int& cursor) {
    for (int tries = 0; tries < n; ++tries) {
        const int t = list[cursor];
        cursor = (cursor + 1) % n;
        const AsteroidContent& tmpl = asteroid_templates[t];
        if (tmpl.single_copy && tmpl.copy_count > 0) continue;
        return t;
    }
    return ASTEROID_EMPTY_TEMPLATE;
}

void deal_copy(AsteroidContent* content, int t) {
    AsteroidContent& tmpl = asteroid_templates[t];
    *content = tmpl;
    tmpl.copy_count += 1;
}

void play_asteroid_sound(int id) {
    sound_port().play_sound(id, ASTEROID_SOUND_VOLUME, ASTEROID_SOUND_PAN, 0, ASTEROID_SOUND_PRIORITY);
}

// The map screen's hex information panel for a hex (-1 empties it).
void show_hex_info(int hex) {
    map_screen_port().show_hex_info(hex, 1);
}

int steps_fit(const Unit* unit) {
    return unit->strength - unit->destroyed - unit->damaged;
}

bool owner_is_human(const Unit* unit) {
    const Player* p = player_at(unit->owner);
    return p && p->human;
}

// The unit dies by the explosion on the hex (shown where the hex is on screen), or survives
// with its label showing what is left.
int explode_unit(int hex, Unit* unit, int lost) {
    const int remaining = steps_fit(unit);
    if (remaining > 0) {
        hex_explosion(hex, unit, lost ? 1 : 0, remaining);
        return 0;
    }
    hex_explosion(hex, unit, 2, 0);
    // A unit the explosion left alive is still lost: it must not stay on the map.
    if (is_live_unit(unit)) destroy_unit(unit);
    map_screen_port().draw_current_map_view();
    update_screen();
    return 1;
}

// Losses of a beam attack that has no attacking unit, added to the unit.
int apply_beam_damage(Unit* unit, int attack, int experience, int hex) {
    int destroyed = 0, damaged = 0;
    calculate_beam_damage(owner_is_human(unit), attack, experience, unit->type->ray_defense, unit->type->tech_level,
                          unit->damaged, unit->destroyed, unit->strength, 1, hex, &destroyed, &damaged);
    unit->destroyed += destroyed;
    unit->damaged += damaged;
    return destroyed + damaged;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Dealing

void distribute_asteroid_contents() {
    int resources[ASTEROID_LIST_MAX];
    int hazards[ASTEROID_LIST_MAX];
    int resource_n = 0, hazard_n = 0;
    // Every world deals from fresh counts, so that a single-copy template can appear in each game
    // and peers that built different numbers of worlds before still deal alike.
    asteroid_templates[0].template_index = 0;
    asteroid_templates[0].copy_count = 0;
    for (int t = 1; t <= ASTEROID_TEMPLATE_COUNT && asteroid_templates[t].copy_count != -1; ++t) {
        AsteroidContent& tmpl = asteroid_templates[t];
        tmpl.template_index = t;
        tmpl.copy_count = 0;
        if (tmpl.kind > 0) {
            if (resource_n >= ASTEROID_LIST_MAX) {
                report_exception(793);
                continue;
            }
            resources[resource_n++] = t;
        } else if (tmpl.kind < 0) {
            if (hazard_n >= ASTEROID_LIST_MAX) {
                report_exception(794);
                continue;
            }
            hazards[hazard_n++] = t;
        }
    }

    const int n = asteroid_count < 0 ? 0 : (asteroid_count < MAX_ASTEROIDS ? asteroid_count : MAX_ASTEROIDS);
    if (n == 0) return;
    int empty_count = n * 25 / 100;
    int resource_count = n * 50 / 100;
    int hazard_count = n * 25 / 100;
    while (empty_count + resource_count + hazard_count < n) {
        const int r = random_range(1, 100);
        if (r <= 25)
            ++hazard_count;
        else if (r <= 50)
            ++empty_count;
        else
            ++resource_count;
    }

    int order[MAX_ASTEROIDS];
    for (int i = 0; i < n; ++i)
        order[i] = i;
    shuffle_entries(order, n, 0);
    shuffle_entries(resources, resource_n, 0);
    // The first hazard template keeps its place: the first hazard asteroid always gets it.
    shuffle_entries(hazards, hazard_n, 1);

    int resource_cursor = 0, hazard_cursor = 0;
    for (int k = 0; k < n; ++k) {
        const int index = order[k];
        const bool empty = k < empty_count;
        const bool resource = !empty && k < empty_count + resource_count;
        if (index < 0 || index >= n) {
            report_exception(empty ? 800 : resource ? 801 : 802);
            continue;
        }
        AsteroidContent* content = listed_content(asteroid_hexes[index], empty ? 795 : resource ? 797 : 798);
        if (!content) continue;
        if (empty) {
            deal_copy(content, ASTEROID_EMPTY_TEMPLATE);
        } else if (resource) {
            const int t = resource_n ? next_template(resources, resource_n, resource_cursor) : 0;
            if (t && asteroid_templates[t].kind <= 0) report_exception(796);
            deal_copy(content, t);
        } else {
            const int t = hazard_n ? next_template(hazards, hazard_n, hazard_cursor) : 0;
            if (t && asteroid_templates[t].kind >= 0) report_exception(799);
            deal_copy(content, t);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Finding and removing

AsteroidContent* find_asteroid_near_hex(int space_hex, int* asteroid_hex) {
    if (asteroid_hex) *asteroid_hex = -1;
    if (current_map != &space_map) {
        report_exception(866);
        return nullptr;
    }
    if (!space_hex_in_map(space_hex)) {
        report_exception(857);
        return nullptr;
    }
    int32_t around[7] = {space_hex};
    game_query.hex_neighbours(space_hex, around + 1, &space_map);
    for (int hex : around) {
        if (!space_hex_in_map(hex) || !(space_map.hexes[hex].hex_flags & HF_ASTEROID)) continue;
        AsteroidContent* content = hex_asteroid(space_map.hexes[hex]);
        if (!content) {
            report_exception(803);
            continue;
        }
        if (asteroid_hex) *asteroid_hex = hex;
        return content;
    }
    return nullptr;
}

void remove_asteroid(int asteroid_hex, AsteroidContent* content) {
    if (!space_hex_in_map(asteroid_hex) || !(space_map.hexes[asteroid_hex].hex_flags & HF_ASTEROID)) {
        report_exception(809);
        return;
    }
    HexState& h = space_map.hexes[asteroid_hex];
    // The record freed is the one the hex holds (normally `content`); a different record passed in
    // belongs to someone else and is left alone.
    AsteroidContent* held = static_cast<AsteroidContent*>(h.content);
    h.hex_flags &= ~HF_ASTEROID;
    h.content = nullptr;
    if (space_map.view) {
        clear_cell_overlay(space_map.view, asteroid_hex);
        clear_cell_overlay_animation(space_map.view, asteroid_hex);
    }
    remove_asteroid_hex(asteroid_hex);
    if (held && is_asteroid_record(held)) free_asteroid_record(held);
}

// ---------------------------------------------------------------------------------------------
// Messages

int first_explorer_race(const AsteroidContent* content) {
    if (!content || content->explored_by == 0) {
        report_exception(807);
        return -1;
    }
    int race = 0;
    const uint32_t mask = static_cast<uint32_t>(content->explored_by);
    while (!(mask & (1u << race)))
        ++race;
    if (race >= 7) {
        report_exception(808);
        return -1;
    }
    return race;
}

static std::string replace_all(const std::string& text, const char* tag, const std::string& value) {
    std::string out;
    const size_t tag_len = std::strlen(tag);
    size_t from = 0;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + tag_len;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string replace_race_tag(const std::string& text, const AsteroidContent* content) {
    if (text.find("<race>") == std::string::npos) return text;
    return replace_all(text, "<race>", race_name(first_explorer_race(content)));
}

std::string replace_rp_tag(const std::string& text, int value) {
    return replace_all(text, "<rp>", std::to_string(value));
}

void format_asteroid_message(const AsteroidContent* content, char* out, int size) {
    if (!out || size <= 0) return;
    out[0] = '\0';
    if (!content) return;
    std::string text;
    if (content->explored_by != 0) {
        if (content->repeat_text >= 0) text = ui_string(content->repeat_text);
        text = replace_rp_tag(replace_race_tag(text, content), content->repeat_rp);
    } else {
        if (content->first_text >= 0) text = ui_string(content->first_text);
        text = replace_rp_tag(text, content->first_rp);
    }
    if (content->title_text >= 0)
        std::snprintf(out, static_cast<size_t>(size), "%s ... %s", ui_string(content->title_text), text.c_str());
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Hazards

int find_ship_hex(int asteroid_hex, Unit* unit) {
    if (!space_hex_in_map(asteroid_hex)) {
        report_exception(858);
        return -1;
    }
    if (!unit || !space_hex_in_map(unit->hex)) {
        report_exception(859);
        return -1;
    }
    int32_t around[6];
    game_query.hex_neighbours(asteroid_hex, around, &space_map);
    for (int s : around) {
        if (!space_hex_in_map(s) || space_map.hexes[s].lower_unit) continue;
        int32_t next[6];
        game_query.hex_neighbours(s, next, &space_map);
        for (int n : next)
            if (n == unit->hex) return s;
    }
    return -1;
}

int asteroid_blast(int asteroid_hex, AsteroidContent* content, Unit* unit) {
    if (!content || !is_live_unit(unit)) return 0;
    const int lost = apply_beam_damage(unit, content->damage, 1, asteroid_hex);
    return explode_unit(asteroid_hex, unit, lost);
}

int hidden_ship_attack(int asteroid_hex, Unit* unit) {
    if (!is_live_unit(unit)) return 0;
    const int s = find_ship_hex(asteroid_hex, unit);
    if (s < 0) return 0;
    // Without a ship type there is nothing to attack with.
    if (!space_dragon_type) return 0;
    tactical_map* view = space_map.view;
    const bool shown = view && game_query.hex_visible(&space_map, s);
    if (shown) {
        play_asteroid_sound(ASTEROID_SOUND_SHIP);
        set_cell_front_unit(view, s, space_dragon_type->shape, SPACE_UNIT_SHAPES);
        const int unit_column = space_map.hexes[unit->hex].column;
        const int ship_column = space_map.hexes[s].column;
        if (unit_column < ship_column)
            set_cell_front_unit_mirrored(view, s, 1);
        else if (unit_column > ship_column)
            set_cell_front_unit_mirrored(view, s, 0);
        set_cell_units_shown(view, s, 1);
        if (current_view != view) {
            report_exception(3754);
        } else {
            map_screen_port().bring_hexes_into_view(view, s, unit->hex);
        }
        map_screen_port().draw_current_map_view();
        update_screen();
        if (current_view == view) {
            mark_target(view, unit->hex, 1);
            map_screen_port().flush_map_view(view);
        }
        pause_ms(1000);
    }
    const int lost = apply_beam_damage(unit, space_dragon_type->ray_attack, space_dragon_type->tech_level, s);
    // The marker set above never outlives the attack.
    if (view && (shown || game_query.hex_visible(&space_map, unit->hex))) mark_target(view, unit->hex, 0);
    const int destroyed = explode_unit(unit->hex, unit, lost);
    if (view) {
        clear_cell_front_unit(view, s);
        set_cell_units_shown(view, s, 0);
    }
    return destroyed;
}

// ---------------------------------------------------------------------------------------------
// Exploring

int exploration_refusal(const Unit* unit) {
    if (!unit) return 804;
    if (!is_unit_record(unit) || unit->magic != UNIT_MAGIC || !unit->type) return 805;
    // The search for the field asks these first, and reports them itself.
    if (current_map != &space_map) return 866;
    if (!space_hex_in_map(unit->hex)) return 857;
    const AsteroidContent* content = find_asteroid_near_hex(unit->hex, nullptr);
    if (!content) return 806;
    if (!is_asteroid_record(content) || content->magic != ASTEROID_MAGIC) return 3004;
    return 0;
}

void explore_asteroid(Unit* unit) {
    if (!unit) {
        report_exception(804);
        return;
    }
    if (!is_unit_record(unit) || unit->magic != UNIT_MAGIC || !unit->type) {
        report_exception(805);
        return;
    }
    if (unit != game_state.selected_unit) {
        report_exception(3387);
        return;
    }
    // Every check is made before the exploration is sent, so that the peers replay only what is made.
    if (const int refused = exploration_refusal(unit)) {
        report_exception(refused);
        return;
    }
    // Sent for a player that this machine plays (its human, or on the host a computer player), so
    // that every peer explores with the same unit; a received exploration is not sent again.
    if (action_is_sent(unit->owner)) net_port().send_explore_asteroid(unit);

    game_state.flags |= GF_EXPLORING_ASTEROID;
    [&] {
        const int race = unit->type->race;
        Player* payer = player_of_race(race);
        const bool human = owner_is_human(unit);
        int ast_hex = -1;
        AsteroidContent* content = find_asteroid_near_hex(unit->hex, &ast_hex);
        if (!content) {
            report_exception(806);
            return;
        }
        if (!is_asteroid_record(content) || content->magic != ASTEROID_MAGIC) {
            report_exception(3004);
            return;
        }
        // What this machine shows decides messages, sounds and pauses only, never the outcome.
        const int unit_hex = unit->hex;
        const bool u_visible = game_query.hex_visible(&space_map, unit_hex) != 0;
        const bool ast_visible = game_query.hex_visible(&space_map, ast_hex) != 0;

        char message[ASTEROID_MESSAGE_SIZE];
        format_asteroid_message(content, message, sizeof message);
        if (!(content->hazard & AH_HIDDEN_SHIP) && ast_visible) map_screen_port().show_message(message, 1);

        bool destroyed = false;
        bool exploded = false;
        if (content->hazard & AH_FUEL) {
            unit->fuel /= 2;
            if (u_visible)
show_unit_gauges(unit, unit->experience * 100 + unit->experience_points, 1);
        } else if (content->hazard & AH_HIDDEN_SHIP) {
            const int s = find_ship_hex(ast_hex, unit);
            if (s < 0) {
                if (ast_visible) {
                    char empty[ASTEROID_MESSAGE_SIZE];
                    format_asteroid_message(&asteroid_templates[ASTEROID_EMPTY_TEMPLATE], empty, sizeof empty);
                    map_screen_port().show_message(empty, 1);
                }
            } else {
                if (game_query.hex_visible(&space_map, s)) map_screen_port().show_message(message, 1);
                destroyed = hidden_ship_attack(ast_hex, unit) != 0;
                if (!destroyed && u_visible) show_hex_info(unit->hex);
            }
        } else if (content->hazard & (AH_EXPLODES | AH_BREAKS_APART)) {
            destroyed = asteroid_blast(ast_hex, content, unit) != 0;
            if (u_visible) {
                show_hex_info(-1);
                if (!destroyed) show_hex_info(unit->hex);
            }
            remove_asteroid(ast_hex, content);
            content = nullptr;
            exploded = true;
            if (!destroyed) {
                map_screen_port().select_menu(2);
                update_screen();
            }
        } else {
            if (content->sound == SOUND_KIND_CONTAMINATION && ast_visible) play_asteroid_sound(ASTEROID_SOUND_RP_LOST);
            const bool first = content->explored_by == 0;
            const int value = first ? content->first_rp : content->repeat_rp;
            if (payer) {
                // A contamination costs its RP whatever the player has: a debt, which stops at the
                // bottom of the range.
                payer->prestige = static_cast<int32_t>(
                    std::clamp<int64_t>(static_cast<int64_t>(payer->prestige) + value, INT32_MIN, INT32_MAX));
                if (value < 1) {
                    payer->rp_used += -value;
                } else {
                    payer->rp_gained += value;
                    if (first && ast_visible && content->sound == SOUND_KIND_MINED)
                        play_asteroid_sound(ASTEROID_SOUND_RP_GAINED);
                    if (first && ast_visible && content->sound == SOUND_KIND_ANCIENT)
                        play_asteroid_sound(ASTEROID_SOUND_ANCIENT);
                }
            }
            show_current_player_rp(1);
            if (race >= 0 && race < NUM_RACES) content->explored_by |= 1 << race;
        }

        if (!exploded && content->one_shot) {
            // The field becomes empty as the template table defines it, counted as no copy dealt:
            // the template's own count is of the last world this program dealt, which a machine that
            // loaded the same game after other games, or a war loaded in a fresh program, does not
            // share, and the world's checksum holds the field whole.
            AsteroidContent empty = asteroid_templates[ASTEROID_EMPTY_TEMPLATE];
            empty.template_index = ASTEROID_EMPTY_TEMPLATE;
            empty.copy_count = 0;
            *content = empty;
        }

        if (!destroyed) {
            end_unit_move(unit, 1);
            mvmnt_unselect();
            if (unit->map != current_map)
                report_exception(3929);
            else
                mvmnt_select_unit(unit, 0);
            game_state.selected_unit = unit;
        } else {
            if (u_visible) map_screen_port().show_message(ui_string(0), 1);
            if (human) pause_ms(2000);
        }

        map_screen_port().draw_current_map_view();
        update_screen();
        if (!human) {
            stream_printf(main_log, "u_visible = %d, ast_visible = %d\n", u_visible ? 1 : 0, ast_visible ? 1 : 0);
            if (main_log) main_log->flush();
            if (u_visible || ast_visible) pause_ms((game_state.flags & GF_FAST) ? 500 : 1000);
        }
    }();
    game_state.flags &= ~GF_EXPLORING_ASTEROID;
}
