#pragma once

#include "core/WorkerAction.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The small window over the window that started an action, shown once the action has run for half a
// second: what it does now, the time it has taken, and a stop button. Escape, the window's own close button
// and the main window's close stop the action the same way.
class ActionProgress : public QDialog {
    Q_OBJECT
public:
    ActionProgress(QWidget* owner, WorkerAction& action);

    // The texts for the action's present state.
    void refresh();
    // Asks the action to stop; later requests change nothing.
    void stop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WorkerAction& m_action;
    QLabel* m_doing;
    QLabel* m_elapsed;
    QPushButton* m_stop;
};

// Runs one action from the window owner: work runs on the action's worker; the progress window comes after
// half a second. While it runs, input to the program's windows is dropped, not queued: only the progress
// window and the windows the action itself opens (a message box, an error box, a prompt) take it. Such a
// window is never covered: the progress window hides while one is open and comes back half a second after
// the last one closed, if the action still runs. Returns when the work has ended, at once when a stop gave
// it up, and without starting anything (Refused) while another action runs. A close of the main window while it
// runs stops the action as the stop button does; once the caller's handler is done, the main window closes.
WorkerAction::Result runAction(QWidget* owner, WorkerAction& action, const std::function<void()>& work);
