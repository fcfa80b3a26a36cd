/*
 * Lends a worker thread its action's stop flag through a thread-local pointer for as long as the
 * work runs.
 */
#include "core/PictureAction.h"

namespace {

thread_local const std::atomic<bool>* currentStop = nullptr;
const std::atomic<bool> neverStopped{false};

} // namespace

const std::atomic<bool>& PictureAction::stopFlagHere() {
    return currentStop ? *currentStop : neverStopped;
}

bool PictureAction::beginStop() {
    m_stop->store(true);
    return true;
}

std::function<void()> PictureAction::onWorker(std::function<void()> work) {
    return [stop = m_stop, work = std::move(work)] {
        currentStop = stop.get();
        // Clears the pointer even when work throws, while the closure still keeps the flag alive.
        struct Reset {
            ~Reset() { currentStop = nullptr; }
        } reset;
        work();
    };
}
