// The wait cursor: up while the server or a picture is at work, the normal cursor inside a message box, and
// gone again however an action ends.
#include "BrowserFixture.h"
#include "Forms.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"
#include "toolkit/Dialogs.h"
#include "toolkit/WaitCursor.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using TestServer::Admin;

namespace {

std::optional<Qt::CursorShape> overrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
}

// Records each message with the cursor the program had set when it came up. File prompts are answered from a
// queue (empty: cancel).
class CursorDialogs final : public Dialogs {
public:
    struct Shown {
        QString text;
        std::optional<Qt::CursorShape> cursor;
    };
    QList<Shown> shown;
    QStringList fileAnswers;

    void showMessage(QWidget*, const QString& text) override { shown.push_back({text, overrideShape()}); }
    void messageDlg(QWidget*, const QString&, const QString& text, MessageIcon) override {
        shown.push_back({text, overrideShape()});
    }
    std::optional<QString> openFileName(QWidget*, const FileRequest&) override { return answer(); }
    std::optional<QString> saveFileName(QWidget*, const FileRequest&) override { return answer(); }

private:
    std::optional<QString> answer() {
        return fileAnswers.isEmpty() ? std::nullopt : std::optional<QString>(fileAnswers.takeFirst());
    }
};

} // namespace

class TestWaitCursor : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    CursorDialogs m_cursorDialogs;

private slots:
    void initTestCase() {
        connectAdmin();
        if (QTest::currentTestFailed())
            return;
        useOwnProfile();
        freshUserTable(*m_admin, "t_waitcursor", "('ann', 'a1', 'Пусто'), ('bob', 'b2', '')");
    }

    void init() {
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_waitcursor");
        openForms(m_cursorDialogs);
        m_cursorDialogs.shown.clear();
        m_cursorDialogs.fileAnswers.clear();
    }

    void cleanup() {
        m_forms.reset();
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // A real message box that comes up in the middle of an action waits with the normal cursor; the wait
    // cursor is back once it is closed.
    void messageBoxShowsTheNormalCursor() {
        QtDialogs dialogs;
        const WaitCursor wait;
        std::optional<Qt::CursorShape> inBox;
        bool closed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget* box = QApplication::activeModalWidget(); box && !closed) {
                inBox = overrideShape();
                closed = true;
                box->close();
            }
        });
        poll.start(10);
        dialogs.messageDlg(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Ошибка: x"), MessageIcon::Error);
        QVERIFY(closed);
        QCOMPARE(inBox, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
        QCOMPARE(overrideShape(), std::optional<Qt::CursorShape>(Qt::WaitCursor));
    }

    // Each browser cycle runs under the wait cursor, also one whose failure is reported mid-cycle.
    void browserCycleRunsUnderTheWaitCursor() {
        std::optional<Qt::CursorShape> whileShowing;
        const QObject watch; // ends the connection with the test, however it ends
        connect(b()->edName, &QLineEdit::textChanged, &watch, [&] { whileShowing = overrideShape(); });
        b()->btnMin2Click();
        QCOMPARE(whileShowing, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        whileShowing.reset();
        b()->btnMaxClick();
        QCOMPARE(b()->edName->text(), QStringLiteral("bob"));
        QCOMPARE(whileShowing, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!QGuiApplication::overrideCursor());

        // Reported from inside the cycle: the real dialogs put the normal cursor up for the box.
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_waitcursor_missing");
        b()->btnMin2Click();
        QCOMPARE(m_cursorDialogs.shown.size(), 1);
        QCOMPARE(m_cursorDialogs.shown[0].cursor, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Errors that end a handler are reported once the wait cursor is gone.
    void errorsAreReportedWithoutTheWaitCursor() {
        frmMySQL5->edWidth->setText(QStringLiteral("x"));
        frmMySQL5->btnConnectClick();
        QTemporaryDir dir;
        m_cursorDialogs.fileAnswers << dir.filePath(QStringLiteral("missing.jpg"));
        b()->btnLoadPictureClick();
        QCOMPARE(m_cursorDialogs.shown.size(), 2);
        QCOMPARE(m_cursorDialogs.shown[0].text, QStringLiteral("\"x\" is an invalid integer"));
        QVERIFY(m_cursorDialogs.shown[1].text.startsWith(QStringLiteral("Ошибка: ")));
        for (const CursorDialogs::Shown& message : std::as_const(m_cursorDialogs.shown))
            QVERIFY(!message.cursor);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestWaitCursor)
#include "tst_waitcursor.moc"
