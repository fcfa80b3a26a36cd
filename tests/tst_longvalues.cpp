// Long values in the console and the sample-query window: a memo holding a huge word wraps it into rows and
// paints only the rows in sight, however the text got there and whatever short lines follow it.
#include "FormChecks.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/connect/TlsSettings.h"
#include "toolkit/memo/Memo.h"
#include "unmain1.h"
#include "unzapros.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using TestServer::Admin;

class TestLongValues : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_startFolder;

    void run() { QTest::mouseClick(c()->btnConnect, Qt::LeftButton); }

    // The memo lays the huge word out in many rows and paints a screenful, not the word.
    static void verifyOnlyWhatShowsIsPainted(Memo* memo, int atLeastRows) {
        QVERIFY2(memo->lineCount() >= atLeastRows, qPrintable(QString::number(memo->lineCount())));
        QVERIFY(QTest::qWaitForWindowExposed(memo->window()));
        memo->viewport()->repaint();
        QVERIFY(memo->paintedCharacters() > 0);
        QVERIFY2(memo->paintedCharacters() <= screenful(*memo), qPrintable(QString::number(memo->paintedCharacters())));
    }

private slots:
    void initTestCase() {
        connectAdmin();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_admin->freshDatabase("t_longvalues"), qPrintable(m_admin->error()));
        m_startFolder = QDir::currentPath();
    }

    // Each test is a fresh run: new windows, the sample file's flag cleared, an empty current folder.
    void init() {
        m_dialogs.clear();
        openForms();
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edDB->setText(QStringLiteral("t_longvalues"));
        c()->show();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        QVERIFY(QDir::setCurrent(m_folder->path()));
    }

    void cleanup() {
        m_forms.reset();
        QDir::setCurrent(m_startFolder);
        m_folder.reset();
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // A huge statement pasted into memSQL and the log line that repeats it, each followed by short lines.
    void hugeStatementIsWrappedAndPaintedAScreenAtATime() {
        const QString word = QString(QLatin1String("QUJD")).repeated(25000);
        const QString statement = QStringLiteral("select '") + word + u'\'';
        c()->memSQL->clear();
        QGuiApplication::clipboard()->setText(statement);
        c()->memSQL->setFocus();
        QTest::keySequence(c()->memSQL, QKeySequence::Paste);
        QTest::keyClick(c()->memSQL, Qt::Key_Return);
        QTest::keyClicks(c()->memSQL, QStringLiteral("-- mine"));
        QCOMPARE(c()->memSQL->toPlainText(), statement + QStringLiteral("\n-- mine"));
        verifyOnlyWhatShowsIsPainted(c()->memSQL, 1000);

        std::optional<Qt::CursorShape> cursorWhileRunning;
        const QObject watch; // ends the connection with the test, however it ends
        connect(c()->memLog, &Memo::textChanged, &watch, [&] {
            if (!cursorWhileRunning && QGuiApplication::overrideCursor())
                cursorWhileRunning = QGuiApplication::overrideCursor()->shape();
        });
        run();
        QCOMPARE(cursorWhileRunning, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!QGuiApplication::overrideCursor());

        const QStringList log = c()->memLog->toPlainText().split(u'\n');
        QCOMPARE(log.mid(5),
                 (QStringList{QStringLiteral("Выполняю запрос: ") + statement, QStringLiteral("-- mine"),
                              QStringLiteral(" Запрос выполнен "), QStringLiteral("Результат: число строк = 1"),
                              QStringLiteral("Результат: число столбцов = 1")}));
        verifyOnlyWhatShowsIsPainted(c()->memLog, 1000);
        QCOMPARE(c()->SG1->cell(0, 1), word);

        // The next run with a short statement leaves no rows of the old text behind.
        c()->memSQL->setPlainText(QStringLiteral("select 1"));
        run();
        QVERIFY(c()->memLog->lineCount() < 2 * c()->memLog->blockCount());
        QCOMPARE(c()->memSQL->lineCount(), 1);
    }

    // A file holding one huge word loads as it is and is painted a screen at a time, also after the user
    // types short lines below it; replacing the word leaves one row a line.
    void sampleFileWithAHugeWordIsPaintedAScreenAtATime() {
        const QByteArray word = QByteArray("select '") + QByteArray(60000, 'Q') + "';";
        QFile file(QStringLiteral("zaprosi.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-- pictures\n" + word + "\nselect 2;\n");
        file.close();
        QTest::mouseClick(c()->btnZapros, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(z()));
        QCOMPARE(z()->memZapros->toPlainText().toUtf8(), "-- pictures\n" + word + "\nselect 2;\n");
        verifyOnlyWhatShowsIsPainted(z()->memZapros, 500);

        z()->memZapros->moveCursor(QTextCursor::End);
        QTest::keyClicks(z()->memZapros, QStringLiteral("select 3;"));
        QTest::keyClick(z()->memZapros, Qt::Key_Return);
        QTest::keyClicks(z()->memZapros, QStringLiteral("x"));
        verifyOnlyWhatShowsIsPainted(z()->memZapros, 500);

        z()->memZapros->moveCursor(QTextCursor::Start);
        z()->memZapros->moveCursor(QTextCursor::NextBlock);
        z()->memZapros->moveCursor(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        z()->memZapros->insertPlainText(QStringLiteral("select 1;"));
        QCOMPARE(z()->memZapros->toPlainText(), QStringLiteral("-- pictures\nselect 1;\nselect 2;\nselect 3;\nx"));
        QCOMPARE(z()->memZapros->lineCount(), 5);
    }
};

QTEST_MAIN(TestLongValues)
#include "tst_longvalues.moc"
