// City names: the city-name file "shapes\citynam.txt" (one name a line, led by the letter of its
// race's list) and the naming of every city of every planet when a world is built, each race
// drawing from its own list without repeats until the list is used up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/records.h"

constexpr const char* CITY_NAME_FILE = "shapes\\citynam.txt";
// Lines are read with room for 200 characters; each race's list holds at most 200 names.
constexpr int CITY_NAME_LINE_SIZE = 200;
constexpr int CITY_NAME_LIST_ROOM = 200;
constexpr int MAX_NAMED_CITIES = 10000;
constexpr int CITY_NAME_SEARCH_LIMIT = 10000;

// The letter of each race's list.
constexpr char city_name_letters[NUM_RACES] = {'C', 'D', 'F', 'H', 'K', 'S', 'X'};
// The race of a list letter, or -1.
int city_name_race(char letter);

// The file's integrity values: a running sum of each line's letter weight and name characters, a
// running XOR of that sum taken after each weight, and the size of each list.
struct CityNameCheck {
    uint32_t sum = 0;
    uint32_t folded = 0x48414C43u;
    int sizes[NUM_RACES] = {};
    // Takes one line of a list (race 0..6) into the values.
    void add(int race, const std::string& name);
    bool operator==(const CityNameCheck&) const = default;
};

// The values of the city-name file that ships with the game; a file that gives others is reported
// (730 sum, 731 XOR, 726 sizes) and used all the same.
CityNameCheck expected_city_name_check();

// The seven lists, in file order.
struct CityNameLists {
    std::vector<std::string> names[NUM_RACES];
};

// The file for seven lists: race 0's names first, each line its letter, the name and a line end.
std::string city_name_file_image(const CityNameLists& lists);
// Reads a city-name file into lists, reporting what is wrong with it (728 when it does not open);
// `check` receives the integrity values of what was read. False when the file does not open.
bool read_city_name_file(const char* path, CityNameLists& lists, CityNameCheck& check);

// Why the city-name file cannot name the cities: it does not open, a race's list holds no name
// (its cities would stay nameless), or it fails the integrity test (a list of another size, names
// that are not the game's: a file cut at a line end or changed). Empty when it can; faults that
// leave the lists usable are only reported as the file is read.
std::string city_name_file_problem(const char* path);

// Names every city of every planet, starting the running pick at `start`: one draw of
// random_range(1, 1000) per named city.
void set_city_names(int start);
