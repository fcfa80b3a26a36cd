/*
 * Keeps a mutex-guarded count of takers and blocks the waiter until it is back to zero.
 */
#include "core/browser/ResultHold.h"

#include <QtGlobal>

void ResultHold::take() {
    const std::lock_guard lock(m_mutex);
    ++m_takers;
}

void ResultHold::letGo() {
    const std::lock_guard lock(m_mutex);
    Q_ASSERT(m_takers > 0); // let go no more often than taken
    --m_takers;
    // Notified under the lock, because the waiter may destroy this object once it sees zero.
    m_changed.notify_all();
}

void ResultHold::waitLetGo() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_takers == 0; });
}
