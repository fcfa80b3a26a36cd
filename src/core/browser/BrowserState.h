#pragma once

#include <QByteArray>

#include <cstdint>

// The browser's position in table user, kept for the whole run: closing the browser does not reset it.
// Never clamped to the row count; arithmetic on it wraps modulo 2^32.
extern std::uint32_t RecordPos;
// The row count from the last count statement that succeeded; 0 until then.
extern std::uint32_t RecordCount;
// The ID of the record last shown, exactly as the server sent it; empty until a record is shown.
extern QByteArray CurrentId;
// Whether the warning about a settings file whose password was ignored has been shown: once per run.
extern bool ProfileWarningShown;

// Back to the state at start-up: position, count, current ID and the warning flag.
void resetBrowserState();

// "select * from user limit <pos>,1", the position as an unsigned decimal.
[[nodiscard]] QByteArray recordWindowQuery(std::uint32_t position);

// Whether "next" may move on from pos: pos + 1 < count, compared without wrapping, or count is 0.
[[nodiscard]] bool nextRecordAllowed(std::uint32_t position, std::uint32_t count);
