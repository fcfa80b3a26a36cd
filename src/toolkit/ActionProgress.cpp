#include "toolkit/ActionProgress.h"

#include "toolkit/WaitCursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int ShowAfterMs = 500;

QString doingText(ActionStage stage, quint64 rows) {
    switch (stage) {
    case ActionStage::Connecting:
        return QStringLiteral("Подключение к серверу…");
    case ActionStage::Running:
        return QStringLiteral("Выполняется запрос…");
    case ActionStage::Reading:
        return QStringLiteral("Чтение строк: %1").arg(rows);
    case ActionStage::Sending:
        return QStringLiteral("Отправка картинки на сервер…");
    }
    return {};
}

} // namespace

ActionProgress::ActionProgress(QWidget* owner, ServerAction& action)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_action(action),
      m_doing(new QLabel(this)), m_elapsed(new QLabel(this)),
      m_stop(new QPushButton(QStringLiteral("Остановить"), this)) {
    setObjectName(QStringLiteral("ActionProgress"));
    setWindowTitle(QStringLiteral("Работа с сервером"));
    setWindowModality(Qt::ApplicationModal);
    m_doing->setObjectName(QStringLiteral("lblDoing"));
    m_elapsed->setObjectName(QStringLiteral("lblElapsed"));
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_doing->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_doing);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    connect(m_stop, &QPushButton::clicked, this, &ActionProgress::stop);
    connect(&m_action, &ServerAction::progress, this, &ActionProgress::refresh);
    refresh();
}

void ActionProgress::refresh() {
    QString doing =
        m_action.stopRequested() ? QStringLiteral("Остановка…") : doingText(m_action.stage(), m_action.rows());
    if (const QString note = m_action.note(); !note.isEmpty())
        doing += QLatin1Char('\n') + note;
    m_doing->setText(doing);
    m_elapsed->setText(QStringLiteral("Прошло: %1 с").arg(double(m_action.elapsedMs()) / 1000.0, 0, 'f', 1));
}

void ActionProgress::stop() {
    m_stop->setEnabled(false);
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

ServerAction::Result runServerAction(QWidget* owner, const ConnectTarget& connectTo,
                                     const std::function<void()>& work) {
    ServerAction action(connectTo);
    std::unique_ptr<ActionProgress> progress;
    std::unique_ptr<NormalCursor> cursor;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &action, [&] {
        // "tab USER" runs its first cycle on the still hidden browser: then over the window in front.
        QWidget* over = owner && owner->isVisible() ? owner : QApplication::activeWindow();
        progress = std::make_unique<ActionProgress>(over, action);
        action.setInputWindow(progress.get());
        cursor = std::make_unique<NormalCursor>();
        progress->show();
    });
    later.start(ShowAfterMs);
    return action.exec(work);
}
