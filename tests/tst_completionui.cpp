// Completion in the console's SQL memo and the objects window, driven by keys against the sandbox server.
#include "BrowserFixture.h"
#include "Forms.h"
#include "ObjectsWindow.h"
#include "ScriptedDialogs.h"
#include "SqlCompleter.h"
#include "TestServer.h"
#include "core/WorkerAction.h"
#include "unmain1.h"

#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Keys typed one by one, Cyrillic ones too (the test's key table knows only ASCII).
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget,
                            c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
}

} // namespace

class TestCompletionUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        connectAdmin(m_admin);
        useOwnBrowserProfile(m_config);
        qputenv("XDG_DATA_HOME", m_config.filePath(QStringLiteral("data")).toUtf8());
        QVERIFY2(m_admin->freshDatabase("t_compl"), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec(UserTable));
        QVERIFY(m_admin->exec("CREATE TABLE `my table` (a INT)"));
        QVERIFY(m_admin->exec("CREATE TABLE `товары` (`название` VARCHAR(20), цена INT) CHARACTER SET utf8mb4"));
        QVERIFY(m_admin->exec("CREATE TABLE users_old (x INT)"));
    }

    void init() {
        openForms(m_forms, m_dialogs);
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_compl"));
        showActive(c());
        c()->memSQL->setFocus();
    }

    void cleanup() { m_forms.reset(); }

    void keys_data();
    void keys();
    void answeredWhileLoading();
    void objectsFilterInserts();

private:
    static TfrmMySQL5* c() { return frmMySQL5; }
    // The list shows names (not a notice) once the names are in.
    static bool listed() {
        return c()->completer()->isOpen() && !c()->completer()->model()->hasNotice() &&
               c()->completer()->model()->matchCount() > 0;
    }

    std::unique_ptr<TestServer::Admin> m_admin;
    QTemporaryDir m_config;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Forms> m_forms;
};

void TestCompletionUi::keys_data() {
    // The text before the caret, then Ctrl+Space (when asked), the keys typed, Enter.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ctrlSpace");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("table") << "select * from us" << true << ""
                           << "select * from user";
    QTest::newRow("typing narrows") << "select * from " << true << "users_"
                                    << "select * from users_old";
    QTest::newRow("alias: the list opens after the dot") << "select * from user u where u" << false << "."
                                                         << "select * from user u where u.ID";
    QTest::newRow("alias, word typed") << "select u from user u" << false << ".na"
                                       << "select u.Name from user u";
    QTest::newRow("name with a space") << "select * from my" << true << ""
                                       << "select * from `my table`";
    QTest::newRow("cyrillic table") << "select * from тов" << true << ""
                                    << "select * from товары";
    QTest::newRow("cyrillic column") << "select * from товары t where t" << false << ".це"
                                     << "select * from товары t where t.цена";
    QTest::newRow("second letter opens it") << "select * from " << false << "my"
                                            << "select * from `my table`";
}

void TestCompletionUi::keys() {
    QFETCH(QString, text);
    QFETCH(bool, ctrlSpace);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The names in first, so that each key below meets the list as it will be.
    c()->completer()->open();
    c()->completer()->close();
    QTRY_COMPARE_WITH_TIMEOUT(c()->schemaCache().snapshot()->state(), SchemaLoadState::Loaded, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(c()->schemaCache().snapshot()->names(u"t_compl") != nullptr, 30000);

    // "select u from …": the caret goes after the "u" of the select list.
    const qsizetype caret = text.startsWith(u"select u ") ? 8 : text.size();
    c()->memSQL->setPlainText(text);
    c()->memSQL->setCursorPosition(caret);
    if (ctrlSpace)
        QTest::keyClick(c()->memSQL, Qt::Key_Space, Qt::ControlModifier);
    type(c()->memSQL, typed);
    QVERIFY(listed());
    QTest::keyClick(c()->memSQL, Qt::Key_Return);
    QVERIFY(!c()->completer()->isOpen());
    QCOMPARE(c()->memSQL->toPlainText(), expected);
}

// While the names are held on their way in, the list says so and keys go on landing in the memo; the
// names fill it once they come.
void TestCompletionUi::answeredWhileLoading() {
    WorkerAction::TestGate gate;
    c()->memSQL->setPlainText(QStringLiteral("select * from "));
    c()->memSQL->setCursorPosition(14);
    QTest::keyClick(c()->memSQL, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(c()->completer()->isOpen());
    QVERIFY2(c()->completer()->model()->hasNotice(),
             qPrintable(c()->completer()->model()->index(0, 0).data().toString()));
    QCOMPARE(c()->completer()->model()->data(c()->completer()->model()->index(0, 0), Qt::DisplayRole).toString(),
             QStringLiteral("загрузка…"));
    QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 30000);
    type(c()->memSQL, QStringLiteral("us"));
    QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("select * from us"));
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 30000);
    QTest::keyClick(c()->memSQL, Qt::Key_Return);
    QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("select * from user"));
}

// F6 opens the window; a fragment of a name filters it, Enter puts the name at the memo's caret.
void TestCompletionUi::objectsFilterInserts() {
    c()->memSQL->setPlainText(QStringLiteral("select * from "));
    c()->memSQL->setCursorPosition(14);
    QTest::keyClick(c()->memSQL, Qt::Key_F6);
    ObjectsWindow* w = c()->objectsWindow();
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Объекты"));
    QVERIFY(!w->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(c()->schemaCache().snapshot()->names(u"t_compl") != nullptr, 30000);
    type(w->filterEdit(), QStringLiteral("ОВА"));
    QVERIFY(w->matches()->isVisible());
    QCOMPARE(w->matches()->model()->rowCount(), 1);
    QCOMPARE(w->matches()->model()->index(0, 0).data().toString(), QStringLiteral("товары"));
    QTest::keyClick(w->filterEdit(), Qt::Key_Return);
    QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("select * from товары"));

    // "table" matches inside "my table" (which goes in quoted); the filter cleared brings the tree back.
    w->filterEdit()->clear();
    QVERIFY(w->tree()->isVisible());
    QTest::keyClicks(w->filterEdit(), QStringLiteral("table"));
    QCOMPARE(w->matches()->model()->index(0, 0).data().toString(), QStringLiteral("my table"));
    QTest::keyClick(w->filterEdit(), Qt::Key_Return);
    QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("select * from товары`my table`"));
}

QTEST_MAIN(TestCompletionUi)
#include "tst_completionui.moc"
