#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

// The progress window of the running action, when it is on screen.
inline QWidget* visibleProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ActionProgress" && w->isVisible())
            return w;
    return nullptr;
}

// Answers the first message box with Enter, as a person does: a while after it came up, through the
// window system (so a window over it would swallow the key), and notes what it saw then.
class LateAnswer : public QObject {
public:
    explicit LateAnswer(int afterMs) : m_afterMs(afterMs) {
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
    }
    QString text;               // the box's text
    bool wasOnTop = false;      // the box was the active modal window when answered
    bool progressShown = false; // the progress window was on screen while the box was open
    QElapsedTimer answered;

private:
    void look() {
        if (visibleProgressWindow() && m_box)
            progressShown = true;
        if (!m_box) {
            m_box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (m_box) {
                text = m_box->text();
                m_seen.start();
            }
            return;
        }
        if (answered.isValid()) {
            // A box that does not take the answer fails the test instead of hanging it.
            if (m_box && answered.elapsed() > 3000)
                m_box->done(QMessageBox::Ok);
            return;
        }
        if (m_seen.elapsed() < m_afterMs)
            return;
        wasOnTop = QApplication::activeModalWidget() == m_box && !visibleProgressWindow();
        answered.start();
        QTest::keyClick(m_box->windowHandle(), Qt::Key_Return);
    }

    int m_afterMs;
    QTimer m_poll;
    QPointer<QMessageBox> m_box;
    QElapsedTimer m_seen;
};
