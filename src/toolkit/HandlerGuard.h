#pragma once

#include "core/MessageError.h"

#include <functional>

class Dialogs;
class QWidget;

// An error raised inside an event handler that the handler does not catch itself.
class HandlerError : public MessageError {
public:
    using MessageError::MessageError;
};

// The default error report: runs one handler; an error that escapes it ends the handler and is shown in an
// error box, and the program goes on. Exceptions never cross Qt's event loop. While an action runs, no
// handler runs: the request is refused.
void runHandler(QWidget* window, Dialogs& dialogs, const std::function<void()>& handler);
