#pragma once

#include "core/ServerAction.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The small application-modal window over the window that started a server action, shown once the action
// has run for half a second: what it does now, the time it has taken, and a stop button. Escape and the
// window's own close button stop the action too.
class ActionProgress : public QDialog {
    Q_OBJECT
public:
    ActionProgress(QWidget* owner, ServerAction& action);

    // The texts for the action's present state.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void stop();

    ServerAction& m_action;
    QLabel* m_doing;
    QLabel* m_elapsed;
    QPushButton* m_stop;
};

// Runs one server action from the window owner: work runs on the action's worker, the progress window comes
// after half a second. Returns when the work has ended, or at once when a stop gave up a connect.
ServerAction::Result runServerAction(QWidget* owner, const ConnectTarget& connectTo, const std::function<void()>& work);
