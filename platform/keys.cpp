#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/keys.h"
#include "platform/text_input.h"

namespace platform {

uint32_t vk_from_name(const char* name) {
    if (!name || !*name) return 0;
    if (name[1] == '\0') {
        const char c = name[0];
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c);
    }
    if ((name[0] == 'F' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9') {
        const int n = std::atoi(name + 1);
        if (n >= 1 && n <= 12 && std::strlen(name) <= 3) return VK_F1 + static_cast<uint32_t>(n - 1);
    }
    static const struct {
        const char* name;
        uint32_t vk;
    } table[] = {
        {"BACK", VK_BACK},       {"BACKSPACE", VK_BACK},  {"TAB", VK_TAB},           {"RETURN", VK_RETURN},
        {"ENTER", VK_RETURN},    {"SHIFT", VK_SHIFT},     {"CONTROL", VK_CONTROL},   {"ESCAPE", VK_ESCAPE},
        {"ESC", VK_ESCAPE},      {"SPACE", VK_SPACE},     {"PRIOR", VK_PRIOR},       {"PGUP", VK_PRIOR},
        {"NEXT", VK_NEXT},       {"PGDN", VK_NEXT},       {"END", VK_END},           {"HOME", VK_HOME},
        {"LEFT", VK_LEFT},       {"UP", VK_UP},           {"RIGHT", VK_RIGHT},       {"DOWN", VK_DOWN},
        {"INSERT", VK_INSERT},   {"DELETE", VK_DELETE},   {"SEMICOLON", VK_OEM_1},   {"EQUALS", VK_OEM_PLUS},
        {"COMMA", VK_OEM_COMMA}, {"MINUS", VK_OEM_MINUS}, {"PERIOD", VK_OEM_PERIOD}, {"SLASH", VK_OEM_2},
        {"BACKQUOTE", VK_OEM_3}, {"LBRACKET", VK_OEM_4},  {"BACKSLASH", VK_OEM_5},   {"RBRACKET", VK_OEM_6},
        {"QUOTE", VK_OEM_7},
    };
    for (const auto& e : table)
        if (strcasecmp(e.name, name) == 0) return e.vk;
    return 0;
}

uint8_t us_keyboard_char(uint32_t vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<uint8_t>(shift ? vk : vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') return static_cast<uint8_t>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<uint8_t>('0' + (vk - VK_NUMPAD0));
    static const struct {
        uint32_t vk;
        char plain, shifted;
    } keys[] = {
        {VK_SPACE, ' ', ' '},     {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
        {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const auto& k : keys)
        if (k.vk == vk) return static_cast<uint8_t>(shift ? k.shifted : k.plain);
    return 0;
}

} // namespace platform
