// Lines of the diagnostic log that ordinary play writes again and again: a few are written, the
// rest counted, so that the log grows with the logarithm of the play, not with the play.
#pragma once

#include <cstddef>

// The first LOG_REPEAT_LIMIT lines of a kind (named by `key`) are written, then one line says that
// the rest are counted, and the count is written at each power of ten from 100. At most
// LOG_KINDS_KEPT kinds are told apart; later kinds share one count.
constexpr int LOG_REPEAT_LIMIT = 10;
constexpr size_t LOG_KINDS_KEPT = 256;
void log_repeated_line(const char* key, const char* line);
// Counts every kind afresh (a new session, a test).
void forget_repeated_lines();
