#include "core/PictureAction.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

thread_local const std::atomic<bool>* currentStop = nullptr;
const std::atomic<bool> neverStopped{false};

std::atomic<PictureAction::TestGate*> installedGate{nullptr};
// A worker counts itself held under it, so a gate that goes never misses one on its way in.
std::mutex gateMutex;

} // namespace

PictureAction::TestGate::TestGate() {
    const std::lock_guard lock(gateMutex);
    installedGate.store(this);
}

PictureAction::TestGate::~TestGate() {
    {
        const std::lock_guard lock(gateMutex);
        installedGate.store(nullptr);
    }
    open();
    while (m_held.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PictureAction::TestGate::holdHere(const std::atomic<bool>& stop) {
    if (!installedGate.load())
        return;
    TestGate* gate = nullptr;
    {
        const std::lock_guard lock(gateMutex);
        gate = installedGate.load();
        if (!gate)
            return;
        gate->m_held.fetch_add(1);
    }
    while (!gate->m_open.load() && !stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gate->m_held.fetch_sub(1);
}

const std::atomic<bool>& PictureAction::stopFlagHere() {
    return currentStop ? *currentStop : neverStopped;
}

bool PictureAction::beginStop() {
    m_stop->store(true);
    return true;
}

std::function<void()> PictureAction::onWorker(std::function<void()> work) {
    return [stop = m_stop, work = std::move(work)] {
        TestGate::holdHere(*stop);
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
