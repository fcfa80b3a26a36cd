#include "core/picture/PictureAction.h"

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
        TestGate::holdHere(stop.get());
        // Stopped before it began: the action was given up, so nothing is read, encoded or written for it.
        if (stop->load())
            return;
        currentStop = stop.get();
        struct Reset {
            ~Reset() { currentStop = nullptr; }
        } reset;
        work();
    };
}
