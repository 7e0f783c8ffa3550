#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/keys.h"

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
        {"BACK", VK_BACK},     {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},       {"RETURN", VK_RETURN},
        {"ENTER", VK_RETURN},  {"SHIFT", VK_SHIFT},    {"CONTROL", VK_CONTROL}, {"ESCAPE", VK_ESCAPE},
        {"ESC", VK_ESCAPE},    {"SPACE", VK_SPACE},    {"PRIOR", VK_PRIOR},   {"PGUP", VK_PRIOR},
        {"NEXT", VK_NEXT},     {"PGDN", VK_NEXT},      {"END", VK_END},       {"HOME", VK_HOME},
        {"LEFT", VK_LEFT},     {"UP", VK_UP},          {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},
        {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE},
    };
    for (const auto& e : table)
        if (strcasecmp(e.name, name) == 0) return e.vk;
    return 0;
}

} // namespace platform
