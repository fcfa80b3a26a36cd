/*
 * Holds the run-wide browsing state, with the query text and the limit for stepping through it.
 */
#include "core/browser/BrowserState.h"

std::uint32_t RecordPos = 0;
std::uint32_t RecordCount = 0;
QByteArray CurrentId;
bool ProfileWarningShown = false;

void resetBrowserState() {
    RecordPos = 0;
    RecordCount = 0;
    CurrentId.clear();
    ProfileWarningShown = false;
}

QByteArray recordWindowQuery(std::uint32_t position) {
    return "select * from user limit " + QByteArray::number(position) + ",1";
}

bool nextRecordAllowed(std::uint32_t position, std::uint32_t count) {
    // Widened to signed 64 bits so nothing wraps: with count 5, position 3 may move on and 4 may
    // not.
    return std::int64_t(position) < std::int64_t(count) - 1 || count == 0;
}
