// Start-up: the three windows, the main window's behaviour, the icon, and the console's layout.
#include "FormChecks.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "WindowTest.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormApplication.h"
#include "toolkit/memo/Memo.h"
#include "unmain1.h"
#include "unusershow.h"
#include "unzapros.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Run as a program of its own under the locale its environment gives: starts as main does, opens the dialog
// of "Выполнить файл SQL…" and an edit's context menu, and prints what Qt wrote in them, one text a line
// ("title: ", "dialog: " or "edit: " before it).
int printQtTexts() {
    // QApplication keeps references to argc and argv, so these locals are declared before it and
    // outlive it. The name is a writable array because argv holds plain char pointers.
    int argc = 1;
    char name[] = "tst_startup";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    FormApplication::loadQtTranslations();
    registerResources();
    // Declared before forms, so it is destroyed after the windows that were given it.
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->show();
    QStringList texts;
    // The dialog is modal, so the code after the trigger below waits until it closes. A timer
    // keeps firing in the dialog's own event loop, and it is the timer that reads the texts and
    // then closes the dialog.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // The cast gives null while no modal window is up or when the modal one is not a file
        // dialog. Returning leaves the timer running, so the next tick, 10 ms later, looks again.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the texts are gathered, so one dialog is read once and no later tick
        // finds it still closing.
        look.stop();
        texts << QStringLiteral("title: ") + dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible())
                texts << QStringLiteral("dialog: ") + label->text();
        // Buttons that show only a picture have no text and would add lines with nothing but the
        // prefix.
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                texts << QStringLiteral("dialog: ") + button->text();
        // Closes the dialog as Cancel does: no file is chosen and the trigger call can return.
        dialog->reject();
    });
    look.start(10);
    frmMySQL5->memSQL->findChild<QAction*>(QStringLiteral("actRunFile"))->trigger();
    // The caller owns the menu this returns, hence the unique_ptr. It is read without being shown,
    // so it needs no event loop.
    const std::unique_ptr<QMenu> menu(frmMySQL5->edHost->createStandardContextMenu());
    // An action's text may carry its shortcut after a tab: "&Undo", a tab and "Ctrl+Z" give "edit:
    // &Undo". Separators have no text to print.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << QStringLiteral("edit: ") + action->text().section(u'\t', 0, 0); // without its key
    // Written as UTF-8 whatever the locale, since the parent decodes it as UTF-8 and Cyrillic
    // would be lost in the C locale's encoding. There is no newline after the last text.
    std::fputs(texts.join(u'\n').toUtf8().constData(), stdout);
    return 0;
}

} // namespace

// Window tests that share m_forms and m_dialogs from the base class. A fresh set of windows is
// made before a test function or data row and destroyed after it, so what one test types, resizes
// or closes does not reach the next. The same binary also serves as the child program of the
// locale test, chosen by an environment variable.
class TestStartup : public WindowTest {
    Q_OBJECT

public:
    // Qt Test calls this before it creates its own application object, which lets printQtTexts
    // create one itself. Exiting here keeps the child from running the tests, which would start
    // further children. Only the variable's presence counts, not its value.
    static void initMain() {
        if (qEnvironmentVariableIsSet("DBC_PRINT_QT_TEXTS"))
            std::exit(printQtTexts());
    }

private:
private slots:
    void initTestCase() { registerResources(); }
    void init() { m_forms = std::make_unique<Forms>(m_dialogs); }
    void cleanup() { m_forms.reset(); }

    // Nothing has been shown yet, so this sees the state that constructing Forms leaves behind.
    // The two leading spaces belong to the captions.
    void threeWindowsCreatedHidden() {
        QVERIFY(frmMySQL5 && frmZapros && frmUserShow);
        QVERIFY(!frmMySQL5->isVisible() && !frmZapros->isVisible() && !frmUserShow->isVisible());
        QCOMPARE(frmMySQL5->windowTitle(), QStringLiteral("  MySQL5"));
        QCOMPARE(frmZapros->windowTitle(), QStringLiteral("  Коллекция запросов"));
        QCOMPARE(frmUserShow->windowTitle(), QStringLiteral("  Табл. user - просмотр"));
    }

    // With the query window still open, Qt's usual quit on the last closed window cannot be what
    // ends the loop, so the console's close has to do it. The close is queued because it must
    // happen inside exec. If the loop goes on, the second timer makes exec return 1 and the
    // comparison fails.
    void closingTheConsoleEndsTheProgramWhileAnotherWindowIsOpen() {
        FormApplication::centerOnScreen(frmMySQL5);
        frmMySQL5->show();
        frmZapros->showNonModal();
        QVERIFY(QTest::qWaitForWindowExposed(frmZapros));
        QTimer::singleShot(0, frmMySQL5, [] { frmMySQL5->close(); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a hang fails, not blocks
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!frmMySQL5->isVisible());
    }

    // One pixel of difference is allowed because QRect::center rounds down. On a screen 1367 wide
    // starting at 0 the centre is 683; a window 580 wide placed at 393 ends at 972, and its centre
    // is 682.
    void consoleIsCentredWithItsClientSize() {
        FormApplication::centerOnScreen(frmMySQL5);
        QCOMPARE(frmMySQL5->size(), QSize(580, 410));
        const QRect screen = frmMySQL5->screen()->availableGeometry();
        QVERIFY(qAbs(frmMySQL5->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(frmMySQL5->geometry().center().y() - screen.center().y()) <= 1);
    }

    void iconIsOne32x32PictureWith16Colours() {
        QFile file(QStringLiteral(":/icons/dbconsole.ico"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A wrong size ends the test here, so the indexing below stays within the array.
        QCOMPARE(bytes.size(), 766);
        QCOMPARE(bytes.mid(0, 6), QByteArray::fromHex("000001000100")); // one icon picture
        QCOMPARE(static_cast<unsigned char>(bytes[8]), 16u);            // 16 colours
        QImageReader reader(QStringLiteral(":/icons/dbconsole.ico"));
        QCOMPARE(reader.read().size(), QSize(32, 32));
    }

    void consoleLayout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        const struct {
            const char* name;
            const char* text;
            // Given as x, y, width and height, relative to the parent widget. {8, 10, 33, 20}
            // therefore covers x 8 to 40 and y 10 to 29.
            QRect geometry;
        } rows[] = {
            {"Label1", "Host", {8, 10, 33, 20}},
            {"Label2", "Login", {8, 43, 40, 20}},
            {"Label3", "Pass", {8, 75, 32, 20}},
            {"Label4", "DB", {8, 107, 21, 20}},
            {"Label5", "ColW", {8, 139, 38, 20}},
            {"Label6", "Введите запрос в окошко", {242, 9, 187, 20}},
            {"edHost", "localhost", {56, 7, 176, 27}},
            {"edLog", "root", {56, 40, 176, 27}},
            {"edPass", "", {56, 72, 176, 27}},
            {"edDB", "lab3_2", {56, 104, 176, 27}},
            {"edWidth", "100", {56, 136, 176, 27}},
            {"memSQL", "SELECT * FROM USER ", {240, 40, 333, 91}},
            {"btnConnect", "Connect+SQL", {448, 5, 129, 28}},
            {"memLog", "", {6, 169, 571, 103}},
            {"SG1", "", {7, 273, 569, 135}},
            {"btnZapros", "Запросы", {240, 135, 103, 28}},
            {"btnUser", "tab USER", {353, 135, 117, 28}},
        };
        // The widget's name is also the row's name, so a failure names the widget. Texts go
        // through fromUtf8 because some are Cyrillic; the names are plain ASCII.
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromUtf8(r.text) << r.geometry;
    }
    void consoleLayout() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        // Searched by object name through nested children too. A renamed widget gives null and
        // fails at the next check instead of crashing.
        auto* w = frmMySQL5->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        QVERIFY(w->toolTip().isEmpty());
        // The widget's class decides how its text is read. One that matches no branch has only its
        // geometry and hint checked, and its text column has no effect.
        if (auto* label = qobject_cast<QLabel*>(w))
            QCOMPARE(label->text(), text);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            QCOMPARE(edit->text(), text);
        else if (auto* memo = qobject_cast<Memo*>(w))
            QCOMPARE(memo->toPlainText(), text);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            QCOMPARE(button->text(), text);
    }

    void consoleTabOrder() {
        const QStringList expected{"edHost",     "edLog",  "edPass", "edDB",      "edWidth", "memSQL",
                                   "btnConnect", "memLog", "SG1",    "btnZapros", "btnUser"};
        // The expected list's length is passed as the count, so a widget added to the list needs
        // no second change here.
        QCOMPARE(tabOrder(frmMySQL5->edHost, int(expected.size())), expected);
    }

    void passwordEchoesZeroAndKeepsItsText() {
        QLineEdit* pass = frmMySQL5->edPass;
        frmMySQL5->show();
        QTest::keyClicks(pass, QStringLiteral("s3cr'et"));
        QCOMPARE(pass->text(), QStringLiteral("s3cr'et"));
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        // The style is asked with the widget itself, so an answer particular to this edit counts.
        // The hint is a character code, so the expected value is that of the digit '0', which is
        // 48, not zero.
        QCOMPARE(pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pass), int(u'0'));
        QCOMPARE(pass->displayText(), QStringLiteral("0000000"));
    }

    // The window grows from 580x410 to 680x510, 100 each way. SG1 takes both: 569 becomes 669 and
    // 135 becomes 235. memSQL and memLog only widen, btnConnect keeps its size and moves from x
    // 448 to 548, and the others stay put. The first comparison retries until the new layout has
    // arrived; the rest then read the same layout.
    void resizingFollowsTheAnchors() {
        frmMySQL5->show();
        frmMySQL5->resize(680, 510);
        QTRY_COMPARE(frmMySQL5->SG1->geometry(), QRect(7, 273, 669, 235));
        QCOMPARE(frmMySQL5->memSQL->geometry(), QRect(240, 40, 433, 91));
        QCOMPARE(frmMySQL5->memLog->geometry(), QRect(6, 169, 671, 103));
        QCOMPARE(frmMySQL5->btnConnect->geometry(), QRect(548, 5, 129, 28));
        QCOMPARE(frmMySQL5->edHost->geometry(), QRect(56, 7, 176, 27));
        QCOMPARE(frmMySQL5->btnZapros->geometry(), QRect(240, 135, 103, 28));
        QCOMPARE(frmMySQL5->btnUser->geometry(), QRect(353, 135, 117, 28));
    }

    void browserLayout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("hint");
        const struct {
            const char* name;
            const char* text;
            QRect geometry;
            // Where this is empty, the test demands that the widget has no tooltip.
            const char* hint;
        } rows[] = {
            {"edName", "", {296, 88, 153, 27}, ""},
            {"edPass", "", {296, 124, 153, 27}, ""},
            {"btnQuit", "Выход", {232, 320, 225, 27}, ""},
            {"btnMin", "<-", {295, 160, 48, 26}, "Предыдущая запись"},
            {"btnPlus", "->", {351, 160, 40, 26}, "Следующая запись"},
            {"btnMin2", "<<-", {232, 160, 55, 26}, "Первая запись"},
            {"btnMax", "->>", {401, 160, 56, 26}, "Последняя запись"},
            {"btnUpdate",
             "Обновить текущую запись",
             {232, 224, 225, 26},
             "То есть все поля с формы (и картинку) сохраняем в базе данных"},
            {"edRowCount", "", {296, 9, 41, 27}, ""},
            {"edID", "", {296, 48, 153, 27}, ""},
            {"btnDelete", "Удалить текущую запись", {232, 192, 225, 26}, ""},
            {"btnInsert",
             "Вставить новую запись",
             {232, 255, 225, 26},
             "Вставляем новую запись. Значения полей (в том числе картинку) берем с формы"},
            {"Panel1", "", {9, 9, 212, 242}, ""},
            {"Image1", "", {9, 9, 194, 224}, ""},
            {"btnLoadPicture", "Загрузить картинку с диска", {9, 320, 216, 26}, "Загрузить с диска на форму"},
            {"cbProp", "Пропорц.", {16, 256, 96, 23}, ""},
            {"cbStretch", "Растяжка", {127, 257, 94, 23}, ""},
            {"btnSaveJpeg",
             "Сохранить картинку",
             {232, 288, 225, 27},
             "Сохраним картинку с формы на диск. Не забудьте расширение - .jpg"},
            {"Memo1", "", {9, 352, 448, 168}, ""},
            {"btnClearImage", "Очистить картинку", {9, 288, 215, 27}, "Очищает на форме"},
            {"Label1", "Имя ", {232, 95, 35, 20}, ""},
            {"Label2", "Пароль", {232, 131, 55, 20}, ""},
            {"Label3", "Всего", {232, 12, 41, 20}, ""},
            {"Label4", "записей", {344, 12, 58, 20}, ""},
            {"Label5", "ID", {232, 56, 18, 20}, ""},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromUtf8(r.text) << r.geometry
                                  << QString::fromUtf8(r.hint);
    }
    void browserLayout() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        QFETCH(QString, hint);
        auto* w = frmUserShow->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->toolTip(), hint);
        // Check boxes such as cbProp carry a text too, so the last cast is to QAbstractButton and
        // not to QPushButton, which would miss them.
        if (auto* label = qobject_cast<QLabel*>(w))
            QCOMPARE(label->text(), text);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            QCOMPARE(edit->text(), text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(button->text(), text);
    }

    void browserWindowSettings() {
        TfrmUserShow* b = frmUserShow;
        QCOMPARE(b->size(), QSize(463, 522));
        QCOMPARE(b->minimumSize(), b->maximumSize()); // not resizable
        QVERIFY(!(b->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(b->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(b->Memo1->isReadOnly());
        QVERIFY(b->cbProp->isChecked() && !b->cbStretch->isChecked());
        // Matches the two check boxes above: proportional on, stretch off.
        QVERIFY(b->Image1->proportional() && !b->Image1->stretch() && !b->Image1->center());
        QVERIFY(!b->Image1->hasPicture());
        QCOMPARE(b->Panel1->caption(), QString());
        QCOMPARE(b->edPass->echoMode(), QLineEdit::Password);
        QCOMPARE(b->edPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, b->edPass), int(u'0'));
        QCOMPARE(b->OPD1.initialDir, QStringLiteral("."));
        QCOMPARE(b->SPD1.title, QStringLiteral("Сохранить файл как"));
        // Only the start of the filter is fixed here; the list of formats after it is left open.
        QVERIFY(b->OPD1.filter.startsWith(QStringLiteral("Graphic (")));

        const QStringList expected{"edName",      "edPass",    "btnQuit",        "btnMin",     "btnPlus",
                                   "btnMin2",     "btnMax",    "btnUpdate",      "edRowCount", "edID",
                                   "btnDelete",   "btnInsert", "btnLoadPicture", "cbProp",     "cbStretch",
                                   "btnSaveJpeg", "Memo1",     "btnClearImage"};
        QCOMPARE(tabOrder(b->edName, int(expected.size())), expected);
    }

    // What Qt itself draws for the program (a file dialog, an edit's menu) follows the user's locale, and is
    // Qt's English where Qt has no translation for it; the program's own texts stay as they are.
    void qtTextsFollowTheLocale_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Whole output lines as printQtTexts writes them, prefix and & mnemonic mark included. The
        // row's other list must be absent, which also catches a mixture of languages.
        const QStringList english{QStringLiteral("dialog: File &name:"), QStringLiteral("dialog: &Open"),
                                  QStringLiteral("dialog: Cancel"), QStringLiteral("edit: &Undo"),
                                  QStringLiteral("edit: Select All")};
        const QStringList russian{QStringLiteral("dialog: &Имя файла:"), QStringLiteral("dialog: &Открыть"),
                                  QStringLiteral("dialog: Отмена"), QStringLiteral("edit: &Отменить действие"),
                                  QStringLiteral("edit: Выделить всё")};
        QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8") << russian << english;
        QTest::newRow("C") << QByteArray("C") << english << russian;
        // Shows that a locale without a translation falls back to English and not to Russian.
        QTest::newRow("no translation (Greek)") << QByteArray("el_GR.UTF-8") << english << russian;
    }
    void qtTextsFollowTheLocale() {
        QFETCH(QByteArray, lang);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These take precedence over LANG. An LC_ALL inherited from the tester's session would
        // otherwise decide the language in place of the row's value.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        env.insert(QStringLiteral("DBC_PRINT_QT_TEXTS"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        // Starts this same test binary, where initMain sees the variable and prints the texts. A
        // separate process is needed because the locale is taken from the environment at start-up.
        program.start(QCoreApplication::applicationFilePath(), {});
        // False if the child could not start or is still running after a minute; QProcess's
        // destructor then kills it.
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 0);
        // Warnings the child writes to standard error stay in their own channel and do not mix
        // with the texts.
        const QStringList texts = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
        for (const QString& text : present)
            QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + texts.join(u'\n')));
        for (const QString& text : absent)
            QVERIFY2(!texts.contains(text), qPrintable(text));
        // The program's own caption, untouched.
        QVERIFY(texts.contains(QStringLiteral("title: Выполнить файл SQL")));
    }

    // A line edit passes on keys it does not use, so both can reach the window. A plain QDialog
    // would close on Escape, and Enter could press its default button.
    void escapeAndEnterDoNotCloseTheConsole() {
        frmMySQL5->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMySQL5));
        QTest::keyClick(frmMySQL5->edHost, Qt::Key_Escape);
        QTest::keyClick(frmMySQL5->edHost, Qt::Key_Return);
        QVERIFY(frmMySQL5->isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
