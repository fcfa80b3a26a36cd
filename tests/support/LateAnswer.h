#pragma once

#include "ActionChecks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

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
    bool forced = false;        // the box ignored the key and was closed by the test instead
    QElapsedTimer answered;

private:
    void look() {
        if (progressWindow() && m_box)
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
            if (m_box && answered.elapsed() > 15000) {
                forced = true;
                m_box->done(QMessageBox::Ok);
            }
            return;
        }
        if (m_seen.elapsed() < m_afterMs)
            return;
        wasOnTop = QApplication::activeModalWidget() == m_box && !progressWindow();
        answered.start();
        QTest::keyClick(m_box->windowHandle(), Qt::Key_Return);
    }

    int m_afterMs;
    QTimer m_poll;
    QPointer<QMessageBox> m_box;
    QElapsedTimer m_seen;
};

// Takes a step once, as soon as the state it waits for is there: the condition is polled on the GUI thread,
// so it is seen from inside an action's own event loop, as a person acts on what the screen shows. A state
// that never comes still takes the step after the patience has run out, with cameReady false, so that the
// test fails on its checks instead of hanging.
class WhenReady : public QObject {
public:
    WhenReady(std::function<bool()> ready, std::function<void()> step, int patienceMs = 30000)
        : m_ready(std::move(ready)), m_step(std::move(step)), m_patienceMs(patienceMs) {
        m_waited.start();
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
    }
    bool cameReady = false; // the step was taken because the state came
    bool taken = false;

private:
    void look() {
        if (taken)
            return;
        cameReady = m_ready();
        if (!cameReady && m_waited.elapsed() < m_patienceMs)
            return;
        taken = true;
        m_poll.stop();
        m_step();
    }

    std::function<bool()> m_ready;
    std::function<void()> m_step;
    int m_patienceMs;
    QTimer m_poll;
    QElapsedTimer m_waited;
};
