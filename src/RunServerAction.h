#pragma once

#include "core/connect/ServerAction.h"
#include "toolkit/ActionProgress.h"

// One server action from the window owner, with the progress window and its stop (see runAction).
inline WorkerAction::Result runServerAction(QWidget* owner, const ConnectTarget& connectTo,
                                            const std::function<void()>& work) {
    ServerAction action(connectTo);
    return runAction(owner, action, work);
}
