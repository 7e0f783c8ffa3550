#include "world/city_names.h"

#include <algorithm>
#include <cstring>

#include "shell/diagnostics.h"
#include "world/heap.h"
#include "world/random.h"

namespace {

// Weights of the list letters in the running sum, by race.
constexpr uint32_t letter_weights[NUM_RACES] = {3, 5, 7, 11, 13, 17, 19};
// Reported when a race's list is full, by race.
constexpr int list_full_codes[NUM_RACES] = {716, 721, 717, 719, 720, 722, 718};
// Reported when the search for a free name runs too long, by race.
constexpr int search_codes[NUM_RACES] = {3686, 3690, 3685, 3689, 3687, 3688, 3691};

} // namespace

int city_name_race(char letter) {
    for (int r = 0; r < NUM_RACES; ++r)
        if (city_name_letters[r] == letter) return r;
    return -1;
}

void CityNameCheck::add(int race, const std::string& name) {
    if (race < 0 || race >= NUM_RACES) return;
    sum += letter_weights[race];
    folded ^= sum;
    for (unsigned char c : name)
        sum += c;
    ++sizes[race];
}

std::string city_name_file_image(const CityNameLists& lists) {
    std::string out;
    for (int r = 0; r < NUM_RACES; ++r)
        for (const std::string& name : lists.names[r]) {
            out += city_name_letters[r];
            out += name;
            out += '\n';
        }
    return out;
}

bool read_city_name_file(const char* path, CityNameLists& lists, CityNameCheck& check) {
    lists = CityNameLists{};
    check = CityNameCheck{};
    FileStream* f = stream_open(path, "r");
    if (!f) {
        report_exception(728);
        report_file_error(path, file_open_failure(path, "r").c_str());
        return false;
    }
    char line[CITY_NAME_LINE_SIZE];
    // The later pieces of a line too long for the buffer are skipped with it.
    bool continuation = false;
    // The buffer is cleared before each read, so that a line end found in it is one this read
    // took: a zero byte inside a line ends its name, not the line.
    for (std::memset(line, 0, sizeof line); f->gets(line, sizeof line); std::memset(line, 0, sizeof line)) {
        const bool line_ends = std::memchr(line, '\n', sizeof line) != nullptr;
        size_t length = std::strlen(line);
        const bool first_piece = !continuation;
        continuation = !line_ends;
        if (!first_piece) continue;
        if (continuation)
            report_exception(723);
        else if (length > 0 && line[length - 1] == '\n')
            line[--length] = 0;
        // A line end of a file written elsewhere ("\r\n") is read as a plain one.
        if (length > 0 && line[length - 1] == '\r') line[--length] = 0;
        const int race = city_name_race(line[0]);
        if (race < 0) {
            report_exception(715);
            continue;
        }
        const std::string name(line + 1);
        check.add(race, name);
        if (name.empty()) continue;
        if (static_cast<int>(lists.names[race].size()) >= CITY_NAME_LIST_ROOM) {
            report_exception(list_full_codes[race]);
            continue;
        }
        lists.names[race].push_back(name);
    }
    f->close();
    return true;
}

std::string city_name_file_problem(const char* path) {
    // Opened first, so that a file that does not open is said once, by the caller.
    FileStream* f = stream_open(path, "r");
    if (!f) {
        const std::string why = file_open_failure(path, "r");
        return why.empty() ? "it does not open" : why;
    }
    f->close();
    CityNameLists lists;
    CityNameCheck check;
    if (!read_city_name_file(path, lists, check)) return "it does not open";
    for (int r = 0; r < NUM_RACES; ++r)
        if (lists.names[r].empty())
            return std::string("it holds no names for race ") + std::to_string(r) + " (lines starting with " +
                   city_name_letters[r] + ")";
    // A file cut at a line end, or changed, still has names for every race, but not the game's:
    // a race would run short of names and repeat them. Its integrity values say so.
    const CityNameCheck expected = expected_city_name_check();
    for (int r = 0; r < NUM_RACES; ++r)
        if (check.sizes[r] != expected.sizes[r])
            return std::string("it holds ") + std::to_string(check.sizes[r]) + " names for race " + std::to_string(r) +
                   " (lines starting with " + city_name_letters[r] + "), " + std::to_string(expected.sizes[r]) +
                   " expected";
    if (check.sum != expected.sum || check.folded != expected.folded)
        return "its names are not the game's: its integrity test fails";
    return {};
}

CityNameCheck expected_city_name_check() {
    CityNameCheck c;
    c.sum = 0x348B2u;
    c.folded = 0x484243FFu;
    for (int& size : c.sizes)
        size = 40;
    return c;
}

void set_city_names(int start) {
    guarded(9257, "set_city_names", [start] {
        CityNameLists lists;
        CityNameCheck check;
        if (!read_city_name_file(CITY_NAME_FILE, lists, check)) return;
        const CityNameCheck expected = expected_city_name_check();
        if (check.sum != expected.sum) report_exception(730);
        if (check.folded != expected.folded) report_exception(731);
        if (!std::equal(check.sizes, check.sizes + NUM_RACES, expected.sizes)) report_exception(726);

        bool used[NUM_RACES][CITY_NAME_LIST_ROOM] = {};
        int p = start;
        int named = 0;
        const int planet_total = planet_count < MAX_PLANETS ? planet_count : MAX_PLANETS;
        for (int i = 0; i < planet_total; ++i)
            for (City* city = planets[i].cities; city; city = city->next_on_planet) {
                if (++named > MAX_NAMED_CITIES) {
                    report_exception(3684);
                    return;
                }
                const int r = city->race;
                if (r < 0 || r >= NUM_RACES) continue;
                const int n = static_cast<int>(lists.names[r].size());
                if (n == 0) {
                    stream_printf(main_log, "No city names for race %d\n", r);
                    continue;
                }
                p = static_cast<int>((static_cast<int64_t>(p) + random_range(1, 1000)) % n);
                if (p < 0) p += n;
                const int search_start = p;
                int steps = 0;
                while (used[r][p]) {
                    if (++steps > CITY_NAME_SEARCH_LIMIT) {
                        report_exception(search_codes[r]);
                        break;
                    }
                    p = (p + 1) % n;
                    if (p == search_start) {
                        for (bool& mark : used[r])
                            mark = false;
                        break;
                    }
                }
                used[r][p] = true;
                if (city->name) mem_free(city->name, text_block_size(city->name));
                city->name = copy_text(lists.names[r][static_cast<size_t>(p)].c_str());
            }
    });
}
