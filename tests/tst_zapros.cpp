// The sample-query window: its layout, and how "Запросы" loads "zaprosi.txt" from the current folder.
#include "FormChecks.h"
#include "Forms.h"
#include "PipeWatch.h"
#include "ScriptedDialogs.h"
#include "WindowTest.h"
#include "toolkit/memo/Memo.h"
#include "unmain1.h"
#include "unzapros.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A relative name, so it is looked up in whatever folder is current at that moment; the tests
// steer the window by changing that folder.
const QString FileName = QStringLiteral("zaprosi.txt");
const QString MissingMessage =
    QStringLiteral("Создайте текст.файл zaprosi.txt\r\n(кодировка UTF8)с коллекцией запросов");

void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The fallback text differs from what the tests write, so a file that can't be opened fails the
// comparison instead of passing for an empty one.
QByteArray readFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An entry that exists and is no folder, yet open() refuses it with ENXIO, even for root.
bool makeSocketEntry(const QString& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path stays relative, so bind() creates the entry in the current folder. The 11 bytes of
    // "zaprosi.txt" are copied without a terminator; the zeroed struct supplies it.
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the entry stays after the socket is closed
    return bound;
}

} // namespace

// Drives the window through the real buttons and judges it by three things: the memo's text, the
// messages caught by the scripted dialogs, and the QueryFileLoaded flag.
class TestZapros : public WindowTest {
    Q_OBJECT

private:
    // Owns the current test's folder and deletes it from disk when reset, so the process has to
    // leave it first.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_startFolder;

    void clickZapros() { QTest::mouseClick(frmMySQL5->btnZapros, Qt::LeftButton); }
    void clickHide() { QTest::mouseClick(z()->Button2, Qt::LeftButton); }
    QString memo() const { return z()->memZapros->toPlainText(); }
    // Checks that exactly the given texts came as plain message boxes since the last clear.
    void verifyMessages(const QStringList& texts) {
        // The list is cumulative: after a second failed show the caller passes the same text
        // twice, unless it cleared m_dialogs in between. An empty list asserts that no message
        // came up. Order matters as well as content.
        QStringList got;
        for (const ScriptedDialogs::Message& m : std::as_const(m_dialogs.messages)) {
            got << m.text;
            QCOMPARE(m.caption, applicationTitle());
            QCOMPARE(m.icon, MessageIcon::None);
        }
        QCOMPARE(got, texts);
    }

private slots:
    void initTestCase() {
        registerResources();
        // Taken before the first init() moves the process elsewhere; cleanup() returns here after
        // every test.
        m_startFolder = QDir::currentPath();
    }

    // Each test is a fresh run: new windows, the flag cleared, an empty current folder.
    void init() {
        m_dialogs.clear();
        openForms();
        frmMySQL5->show();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        QVERIFY(QDir::setCurrent(m_folder->path()));
    }

    void cleanup() {
        // The windows go first, then the process leaves the folder, and only then is the folder
        // deleted. Another order would remove the current folder from under the process.
        m_forms.reset();
        QDir::setCurrent(m_startFolder);
        m_folder.reset();
    }

    void windowAtItsStoredPlace() {
        QCOMPARE(z()->windowTitle(), QStringLiteral("  Коллекция запросов"));
        QCOMPARE(z()->size(), QSize(400, 298));
        const Qt::WindowFlags flags = z()->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // Zero and QWIDGETSIZE_MAX are Qt's values for "no limit", so the window can be resized
        // freely although it opens at a stored size.
        QCOMPARE(z()->minimumSize(), QSize(0, 0));
        QCOMPARE(z()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The folder is empty here, so this click also records the missing-file message; this test
        // looks only at the placement.
        clickZapros();
        QVERIFY(QTest::qWaitForWindowExposed(z()));
        QCOMPARE(z()->pos(), QPoint(739, 382)); // not centred on the screen or the console
        QCOMPARE(z()->size(), QSize(400, 298));
        QVERIFY(!z()->isModal());
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("memZapros") << "memZapros" << QString() << QRect(0, 0, 400, 264);
        QTest::newRow("Label1") << "Label1" << QStringLiteral("Можно копировать в окно запросов")
                                << QRect(8, 272, 266, 20);
        QTest::newRow("Button2") << "Button2" << QStringLiteral("Спрятать") << QRect(280, 269, 112, 26);
    }
    // One body serves all three rows: the control is found by its object name, then the cast picks
    // the checks for its kind. For the memo the expected text is empty.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        auto* w = z()->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        QVERIFY(w->toolTip().isEmpty());
        if (auto* label = qobject_cast<QLabel*>(w))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            QCOMPARE(button->text(), text);
        else if (auto* edit = qobject_cast<Memo*>(w)) {
            QCOMPARE(edit->toPlainText(), text);
            QVERIFY(!edit->isReadOnly());
            QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // Lines wrap at the memo's width.
            edit->setPlainText(QStringLiteral("select Name from user; ").repeated(40));
            // The 40 copies make one paragraph of 920 characters without a line break, so a count
            // above 1 can come only from wrapping.
            QVERIFY(edit->lineCount() > 1);
            edit->setPlainText(text);
        }
    }

    void tabOrderIsMemoThenButton() {
        // Three names are asked for although there are two stops: the third shows that the order
        // wraps round to the memo.
        QCOMPARE(tabOrder(z()->memZapros, 3), (QStringList{"memZapros", "Button2", "memZapros"})); // label: no focus
        // Tab moves on to the button instead of typing a tab character into the text.
        QVERIFY(z()->memZapros->tabChangesFocus());
    }

    void resizingFollowsTheAnchors() {
        clickZapros();
        z()->resize(520, 400);
        // The window grows from 400x298 to 520x400, by 120 and 102. The memo takes both: 400+120
        // wide, 264+102 high. The label and the button keep their x and size and only move down by
        // 102, from y 272 to 374 and from 269 to 371.
        QTRY_COMPARE(z()->memZapros->geometry(), QRect(0, 0, 520, 366));
        QCOMPARE(z()->Label1->geometry(), QRect(8, 374, 266, 20));
        QCOMPARE(z()->Button2->geometry(), QRect(280, 371, 112, 26));
    }

    // The binding every window can use: one signal per change from hidden to shown.
    void formShowFiresOncePerShowing() {
        QSignalSpy spy(z(), &FormBase::formShow);
        z()->showNonModal();
        QCOMPARE(spy.count(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(z()));
        // Showing a window that is already visible is no change, so the count stays at 1; only the
        // hide further down makes the next show count.
        z()->showNonModal();
        QCOMPARE(spy.count(), 1);
        // Restoring from minimised brings a spontaneous show event, but the window was visible all along.
        z()->showMinimized();
        z()->showNormal();
        QVERIFY(z()->isVisible());
        QCOMPARE(spy.count(), 1);
        z()->hide();
        z()->showNonModal();
        QCOMPARE(spy.count(), 2);
    }

    // Without the file the window opens all the same, with the message; once the file is there, the next show
    // loads it.
    void missingFileThenFound_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("absent, then created") << "create";
        QTest::newRow("a folder of that name, then a file") << "folder";
        QTest::newRow("absent, then the current folder moves") << "move";
    }
    void missingFileThenFound() {
        QFETCH(QString, how);
        QTemporaryDir other;
        // A folder with the right name must be treated as no file at all, with the same message as
        // when nothing is there.
        if (how == "folder")
            QVERIFY(QDir().mkdir(FileName));

        clickZapros();
        QVERIFY(z()->isVisible());
        verifyMessages({MissingMessage});
        QCOMPARE(memo(), QString());
        // The flag stays clear after a miss, which is what lets a later show still load the file.
        QVERIFY(!QueryFileLoaded);

        clickHide();
        QVERIFY(!z()->isVisible());
        clickZapros();
        verifyMessages({MissingMessage, MissingMessage}); // on every show while missing
        clickHide();

        if (how == "folder")
            QVERIFY(QDir().rmdir(FileName));
        // The file is then written to the new folder only, so loading it proves the name is
        // resolved at each show and not once at start.
        if (how == "move")
            QVERIFY(QDir::setCurrent(other.path()));
        writeFile(FileName, "select 1;\n");
        m_dialogs.clear();
        clickZapros();
        verifyMessages({});
        QCOMPARE(memo(), QStringLiteral("select 1;\n"));
        QVERIFY(QueryFileLoaded);
        // The local folder is deleted when this function returns, before cleanup() runs, so the
        // process has to step out of it here.
        if (how == "move")
            QDir::setCurrent(m_folder->path());
    }

    // The whole file replaces whatever the memo held, bytes as they are; a later change to the file is not read.
    void fileLoadedWholeOnceOnly_data() {
        // The line count is the number of breaks plus one: two breaks give 3 even when nothing
        // follows the last, CR LF counts as a single break, and an empty file still has 1. A
        // byte-order mark is kept, its three bytes becoming the one character U+FEFF.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("lines") << QByteArray("select * from user;\nselect now();")
                               << "select * from user;\nselect now();" << 2;
        QTest::newRow("Cyrillic, trailing break") << QByteArray("-- Имена\nselect Name from user;\n")
                                                  << QStringLiteral("-- Имена\nselect Name from user;\n") << 3;
        QTest::newRow("CR LF breaks") << QByteArray("a\r\nb\r\nc") << "a\r\nb\r\nc" << 3;
        QTest::newRow("empty file") << QByteArray() << QString() << 1;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFselect 1;")
                                         << QString(QChar(0xFEFF)) + QStringLiteral("select 1;") << 1;
    }
    void fileLoadedWholeOnceOnly() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, lines);
        writeFile(FileName, bytes);
        // Text already in the memo must not survive the load; in the empty-file row this shows
        // that loading nothing still clears it.
        z()->memZapros->setPlainText(QStringLiteral("before"));

        clickZapros();
        verifyMessages({});
        QCOMPARE(memo(), text);
        QCOMPARE(z()->memZapros->blockCount(), lines);
        QVERIFY(QueryFileLoaded);

        clickHide();
        // The flag is set by now, so the next show finds the file but leaves its new content
        // unread.
        writeFile(FileName, "changed");
        clickZapros();
        verifyMessages({});
        QCOMPARE(memo(), text);
    }

    void deletedFileBringsMessageBackAndMemoKeepsText() {
        writeFile(FileName, "select 1;");
        clickZapros();
        clickHide();
        QVERIFY(QFile::remove(FileName));

        // The file test runs on every show, even after a successful load. Its failure brings the
        // message but touches neither the memo nor the flag.
        clickZapros();
        QVERIFY(z()->isVisible());
        verifyMessages({MissingMessage});
        QCOMPARE(memo(), QStringLiteral("select 1;"));
        clickHide();
        clickZapros();
        verifyMessages({MissingMessage, MissingMessage});
        QCOMPARE(memo(), QStringLiteral("select 1;"));
        QVERIFY(QueryFileLoaded);
    }

    // A second "Запросы" only raises the window: no file test, no message, no load.
    void zaprosWhileVisibleChangesNothing() {
        clickZapros();
        verifyMessages({MissingMessage});
        // The file appears while the window is up. Loading belongs to the change from hidden to
        // shown, so the click below must not pick it up.
        writeFile(FileName, "select 1;");
        clickZapros();
        QVERIFY(z()->isVisible());
        verifyMessages({MissingMessage});
        QCOMPARE(memo(), QString());
        QVERIFY(!QueryFileLoaded);
    }

    void typedTextSurvivesHiding_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Спрятать") << false;
        QTest::newRow("close box") << true;
    }
    void typedTextSurvivesHiding() {
        QFETCH(bool, closeBox);
        writeFile(FileName, "select 1;");
        clickZapros();
        // Typed keys go in at the text cursor, so it is moved behind the loaded text first.
        z()->memZapros->moveCursor(QTextCursor::End);
        QTest::keyClicks(z()->memZapros, QStringLiteral(" -- mine"));
        QCOMPARE(memo(), QStringLiteral("select 1; -- mine"));

        if (closeBox)
            z()->close();
        else
            clickHide();
        QVERIFY(!z()->isVisible());
        QVERIFY(frmMySQL5->isVisible());
        // Either way of leaving only hides the window, so the same memo comes back; the set flag
        // keeps this show from loading the file over the typed words.
        clickZapros();
        QCOMPARE(memo(), QStringLiteral("select 1; -- mine"));
        QCOMPARE(readFile(FileName), QByteArray("select 1;")); // never written
        verifyMessages({});
    }

    // The read fails after the file test passed: one error report naming the file, the memo as it was, and no
    // second attempt during the run. A named pipe that nobody writes is refused at once: the window goes on
    // painting.
    void unreadableFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open refused (socket)") << "socket";
        QTest::newRow("a named pipe nobody writes") << "fifo";
        QTest::newRow("read fails (link to /proc/self/mem)") << "mem";
        // For root the file would open normally and the expected error would never come, so the
        // row exists only for other users.
        if (::geteuid() != 0) // root reads through any permission bits
            QTest::newRow("no permission") << "mode000";
    }
    void unreadableFile() {
        QFETCH(QString, kind);
        // Filled only for the named pipe, and before the click, so that the watch is already
        // running when the window tries the file.
        std::optional<PipeWatch> watch;
        if (kind == "socket") {
            QVERIFY(makeSocketEntry(FileName));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(FileName).constData(), 0600), 0);
            watch.emplace(FileName);
        } else if (kind == "mem") {
            // The link passes the file test and opens, but reading from the start fails because
            // nothing is mapped at address zero.
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), FileName));
        } else {
            writeFile(FileName, "select 1;");
            QVERIFY(QFile::setPermissions(FileName, QFileDevice::Permissions()));
        }
        z()->memZapros->setPlainText(QStringLiteral("before"));

        clickZapros();
        QVERIFY(z()->isVisible());
        // Checked before constFirst(), which must not be called on an empty list.
        QCOMPARE(m_dialogs.messages.size(), 1);
        const ScriptedDialogs::Message message = m_dialogs.messages.constFirst();
        QCOMPARE(message.caption, applicationTitle());
        QCOMPARE(message.icon, MessageIcon::Error);
        const QString prefix =
            QStringLiteral("Не удалось прочитать файл \"%1\": ").arg(QDir::current().absoluteFilePath(FileName));
        // The message gives the absolute path although the file is opened by its bare name, and
        // some reason has to follow the prefix.
        QVERIFY2(message.text.startsWith(prefix) && message.text.size() > prefix.size(), qPrintable(message.text));
        if (watch) {
            QVERIFY(!watch->rescued());
            QCOMPARE(message.text, prefix + QStringLiteral("это не обычный файл"));
            const int ticks = watch->ticks();
            // The count is sampled after the message and has to rise by at least 4 more while the
            // event loop runs.
            QTRY_VERIFY(watch->ticks() > ticks + 3);
        }
        QCOMPARE(memo(), QStringLiteral("before"));
        // A failed read sets the flag too, unlike a missing file. That is why the good file
        // written below is neither loaded nor complained about.
        QVERIFY(QueryFileLoaded);

        clickHide();
        // Removing the entry needs rights on the folder, not on the file, so it works for the row
        // without permissions too. For the link it removes the link itself; writing without this
        // step would go through to its target.
        QVERIFY(QFile::remove(FileName));
        writeFile(FileName, "select 1;");
        m_dialogs.clear();
        clickZapros();
        verifyMessages({});
        QCOMPARE(memo(), QStringLiteral("before"));
    }
};

QTEST_MAIN(TestZapros)
#include "tst_zapros.moc"
