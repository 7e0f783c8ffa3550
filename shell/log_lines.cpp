#include "shell/log_lines.h"

#include <climits>
#include <map>
#include <string>

#include "shell/diagnostics.h"

namespace {
std::map<std::string, int> repeated_lines;
}

void log_repeated_line(const char* key, const char* line) {
    if (!key || !line) return;
    auto it = repeated_lines.find(key);
    if (it == repeated_lines.end()) {
        if (repeated_lines.size() >= LOG_KINDS_KEPT)
            it = repeated_lines.try_emplace("(other lines)", 0).first;
        else
            it = repeated_lines.emplace(key, 0).first;
    }
    const int n = it->second < INT_MAX ? ++it->second : INT_MAX;
    if (n <= LOG_REPEAT_LIMIT) {
        log_error_line("%s", line);
        if (n == LOG_REPEAT_LIMIT)
            log_error_line("the line \"%s\" came %d times: more of it are counted, not written", it->first.c_str(),
                           LOG_REPEAT_LIMIT);
        return;
    }
    for (int power = 100; power > 0 && power <= n; power *= 10)
        if (n == power) log_error_line("the line \"%s\" came %d times", it->first.c_str(), n);
}

void forget_repeated_lines() {
    repeated_lines.clear();
}
