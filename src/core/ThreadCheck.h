#pragma once

#include "core/WorkerAction.h"

#include <QCoreApplication>
#include <QThread>

// What Q_ASSERT checks at a method marked `GUI:` or `Worker:` (debug builds only). Without an application
// object there is no GUI thread to tell apart, and both hold.

// A `GUI:` method: the thread the application runs on.
[[nodiscard]] inline bool inGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// A `Worker:` method: never the GUI thread while an action runs there (with none running, a test may drive a
// worker's part on its own thread).
[[nodiscard]] inline bool inWorkerPart() {
    return !inGuiThread() || !WorkerAction::running();
}
