#include "toolkit/ActionProgress.h"

#include "toolkit/FormApplication.h"
#include "toolkit/WaitCursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int ShowAfterMs = 500;

bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// A window a person answers: a message box, a prompt. Menus, tooltips and the like belong to the window
// they come from.
bool isAnswerWindow(const QWidget* widget) {
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Window || type == Qt::Sheet;
}

// While an action runs: drops input to the program's windows, follows the windows the action opens, and
// passes on a close of the main window, which asks for the action's stop and then the program's end.
class ActionGuard : public QObject {
public:
    ActionGuard(std::function<void()> ownWindowsChanged, std::function<void()> mainFormClosed)
        : m_changed(std::move(ownWindowsChanged)), m_mainClosed(std::move(mainFormClosed)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ActionGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    ActionGuard(const ActionGuard&) = delete;
    ActionGuard& operator=(const ActionGuard&) = delete;

    void setProgressWindow(QWidget* window) { m_progress = window; }
    [[nodiscard]] bool ownWindowOpen() {
        m_own.erase(std::remove_if(m_own.begin(), m_own.end(),
                                   [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); }),
                    m_own.end());
        return !m_own.empty();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* const widget = static_cast<QWidget*>(watched);
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide) {
            follow(widget, type == QEvent::Show);
            return false;
        }
        if (!isInputEvent(type) || takesInput(widget))
            return false;
        // Dropped, not queued: nothing the user did meanwhile runs after the action. A window's close button
        // is refused as under any modal dialog, except the main window's: that one is a request to end the
        // program, kept until the action has stopped. A shortcut is claimed so that it does not fire either.
        event->ignore();
        if (type == QEvent::Close && widget == FormApplication::mainForm())
            m_mainClosed();
        if (type == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }

private:
    void follow(QWidget* widget, bool shown) {
        if (widget == m_progress || !isAnswerWindow(widget))
            return;
        const bool before = ownWindowOpen();
        if (shown && std::find(m_own.begin(), m_own.end(), widget) == m_own.end())
            m_own.emplace_back(widget);
        if (!shown)
            m_own.erase(std::remove(m_own.begin(), m_own.end(), widget), m_own.end());
        if (ownWindowOpen() != before)
            m_changed();
    }
    // The progress window and the windows the action opened, with their children and the menus they open.
    bool takesInput(const QObject* watched) {
        for (const QObject* object = watched; object; object = object->parent()) {
            if (object == m_progress)
                return true;
            if (std::find(m_own.begin(), m_own.end(), object) != m_own.end())
                return true;
        }
        return false;
    }

    std::function<void()> m_changed;
    std::function<void()> m_mainClosed;
    QPointer<QWidget> m_progress;
    std::vector<QPointer<QWidget>> m_own;
};

} // namespace

ActionProgress::ActionProgress(QWidget* owner, WorkerAction& action)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_action(action),
      m_doing(new QLabel(this)), m_elapsed(new QLabel(this)),
      m_stop(new QPushButton(QStringLiteral("Остановить"), this)) {
    setObjectName(QStringLiteral("ActionProgress"));
    setWindowTitle(action.title());
    // Not modal: the input filter of runAction already holds the other windows back, and a modal window would
    // make Qt swallow the main window's close button, which is to stop the action and end the program.
    m_doing->setObjectName(QStringLiteral("lblDoing"));
    m_elapsed->setObjectName(QStringLiteral("lblElapsed"));
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_doing->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_doing);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    connect(m_stop, &QPushButton::clicked, this, &ActionProgress::stop);
    connect(&m_action, &WorkerAction::progress, this, &ActionProgress::refresh);
    refresh();
}

void ActionProgress::refresh() {
    m_stop->setEnabled(!m_action.stopRequested());
    QString doing = m_action.stopRequested() ? QStringLiteral("Остановка…") : m_action.doing();
    if (const QString note = m_action.note(); !note.isEmpty())
        doing += QLatin1Char('\n') + note;
    m_doing->setText(doing);
    m_elapsed->setText(QStringLiteral("Прошло: %1 с").arg(double(m_action.elapsedMs()) / 1000.0, 0, 'f', 1));
}

// The button, Escape, the close button and the main window's close all come here.
void ActionProgress::stop() {
    m_action.stop();
    refresh();
}

void ActionProgress::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        stop();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ActionProgress::closeEvent(QCloseEvent* event) {
    // The window goes when the action ends; its close button asks for that.
    event->ignore();
    stop();
}

WorkerAction::Result runAction(QWidget* owner, WorkerAction& action, const std::function<void()>& work) {
    if (WorkerAction::running())
        return WorkerAction::Result::Refused;
    // Guarded: a window it sits over may go first and take it along.
    QPointer<ActionProgress> progress;
    const auto dropProgress = qScopeGuard([&] { delete progress.data(); });
    std::unique_ptr<NormalCursor> cursor;
    QTimer later;
    later.setSingleShot(true);
    bool closeProgram = false;
    const auto closeMainForm = [&] {
        closeProgram = true;
        if (progress)
            progress->stop();
        else
            action.stop();
    };
    ActionGuard guard(
        [&] {
            if (guard.ownWindowOpen()) {
                // Never over a window the action opened: that window waits for its answer.
                later.stop();
                if (progress)
                    progress->hide();
                cursor.reset();
            } else {
                later.start(ShowAfterMs);
            }
        },
        closeMainForm);
    QObject::connect(&later, &QTimer::timeout, &action, [&] {
        if (guard.ownWindowOpen())
            return;
        if (!progress) {
            // "tab USER" runs its first cycle on the still hidden browser: then over the window in front.
            QWidget* over = owner && owner->isVisible() ? owner : QApplication::activeWindow();
            progress = new ActionProgress(over, action);
            guard.setProgressWindow(progress);
        }
        cursor = std::make_unique<NormalCursor>();
        progress->refresh();
        progress->show();
    });
    later.start(ShowAfterMs);
    // The main window closes once the handler that started the action has shown what the action left, and
    // with it the program ends.
    const auto closeAfter = qScopeGuard([&] {
        if (QWidget* main = FormApplication::mainForm(); closeProgram && main)
            QMetaObject::invokeMethod(
                main, [main] { main->close(); }, Qt::QueuedConnection);
    });
    return action.exec(work);
}
