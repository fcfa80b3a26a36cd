// The console's history: texts come back exactly from its file, what never goes there, its bounds, records
// cut short or broken, a full disk, two programs writing at once; and Ctrl+Up / Ctrl+Down in the real console.
#include "BrowserFixture.h"
#include "Forms.h"
#include "PipeWatch.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "core/connect/TlsSettings.h"
#include "core/console/QueryHistory.h"
#include "unmain1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TestServer::Admin;

namespace {

// The texts a program writing the history adds: "<prefix> <n> " and filler to the size.
QString writerText(const QString& prefix, int n, int size) {
    const QString head = prefix + u' ' + QString::number(n) + u' ';
    return head + QString(std::max<qsizetype>(0, size - head.size()), u'x');
}

// Run as a second program: adds its texts to the history file once the go file exists.
int writeAsAnotherProgram() {
    const QString go = qEnvironmentVariable("HISTORY_GO");
    while (!QFile::exists(go))
        usleep(1000);
    QueryHistory history(qEnvironmentVariable("HISTORY_WRITER"));
    const QString prefix = qEnvironmentVariable("HISTORY_PREFIX");
    const int count = qEnvironmentVariableIntValue("HISTORY_COUNT");
    const int size = qEnvironmentVariableIntValue("HISTORY_SIZE");
    for (int i = 0; i < count; ++i)
        history.add(writerText(prefix, i, size));
    return 0;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

public:
    static void initMain() {
        if (qEnvironmentVariableIsSet("HISTORY_WRITER"))
            std::exit(writeAsAnotherProgram());
        initTlsEnvironment();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_case = 0;

private slots:
    void init() {
        // A file of its own for each case, in a folder that does not exist yet.
        m_path = m_dir.filePath(QStringLiteral("case%1/dbconsole/history").arg(++m_case));
    }

    void textsComeBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("line breaks of every kind") << QStringLiteral("SELECT 1\nFROM t\r\nWHERE a = 1\rAND b\n\n");
        QTest::newRow("quotes and backslashes") << QStringLiteral("SELECT 'a\\'b', \"c\\\\\", `d`, '\\n', '\\s'");
        QTest::newRow("a record's separator") << QStringLiteral("SELECT '\x1e' AS rs, '\x1e\x1e'");
        QTest::newRow("looks like a record") << QStringLiteral("\x1e"
                                                               "00000000 x\n\x1e"
                                                               "ffffffff y\\n");
        QTest::newRow("NUL and control characters") << QString::fromUtf8("SELECT '\0\t\x01\x7f'", 13);
        QTest::newRow("Cyrillic, emoji, joiners")
            << QStringLiteral("SELECT 'Ёжик 👩‍👩‍👧 🇺🇦 é' AS `имя`");
        QTest::newRow("a script") << QStringLiteral("DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//\n"
                                                    "DELIMITER ;\nCALL p();");
        QTest::newRow("blanks only") << QStringLiteral(" \n\t ");
        QTest::newRow("the longest written") << QString(QueryHistory::MaxFileText, u'a');
        QTest::newRow("colons and at signs that carry no secret")
            << QStringLiteral("SET @a:=@b; SELECT 'ann@example.org', 'http://host/a:b', 'x:y', @c:=1");
    }
    void textsComeBackExactly() {
        QFETCH(QString, text);
        QueryHistory history(m_path);
        history.add(QStringLiteral("SELECT 0"));
        history.add(text);
        history.add(QStringLiteral("SELECT 2"));
        QCOMPARE(QueryHistory(m_path).texts(),
                 (QList<QString>{QStringLiteral("SELECT 0"), text, QStringLiteral("SELECT 2")}));
        QCOMPARE(modeOf(m_path), 0600);
        QCOMPARE(modeOf(m_path + QStringLiteral(".lock")), 0600);
        QCOMPARE(modeOf(QFileInfo(m_path).absolutePath()), 0700);
    }

    void someTextsStayInMemory_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("secret"); // never in the file's bytes
        QTest::newRow("IDENTIFIED BY") << QStringLiteral("CREATE USER u IDENTIFIED BY 'hunter2'")
                                       << QByteArray("hunter2");
        QTest::newRow("identified via, any case")
            << QStringLiteral("alter user u iDeNtIfIeD VIA ed25519 USING PASSWORD('hunter3')") << QByteArray("hunter3");
        QTest::newRow("SET PASSWORD") << QStringLiteral("SET PASSWORD FOR u = PASSWORD('hunter4')")
                                      << QByteArray("hunter4");
        QTest::newRow("the word anywhere")
            << QStringLiteral("SELECT Pass AS PassWord FROM user") << QByteArray("Pass AS");
        QTest::newRow("over the file's limit")
            << QString(QueryHistory::MaxFileText / 2 + 1, QChar(0x44F)) << QByteArray("\xd1\x8f\xd1\x8f");
        QTest::newRow("a connection address with a password")
            << QStringLiteral("CREATE TABLE f (id INT) ENGINE=FEDERATED "
                              "CONNECTION='mysql://app:S3cret@db2:3306/shop/orders'")
            << QByteArray("S3cret");
        QTest::newRow("the replication account")
            << QStringLiteral("SET GLOBAL wsrep_sst_auth='sst:S3cret2'") << QByteArray("S3cret2");
        QTest::newRow("an ODBC connection string")
            << QStringLiteral("INSERT INTO dsn VALUES ('DRIVER={MariaDB};UID=app;pwd = S3cret3')")
            << QByteArray("S3cret3");
        QTest::newRow("not exactly UTF-8")
            << QStringLiteral("SELECT '") + QChar(0xD800) + QStringLiteral("lone'") << QByteArray("lone");
    }
    // In this program's history, never in the file.
    void someTextsStayInMemory() {
        QFETCH(QString, text);
        QFETCH(QByteArray, secret);
        QueryHistory history(m_path);
        history.add(QStringLiteral("SELECT 1"));
        history.add(text);
        QCOMPARE(history.texts(), (QList<QString>{QStringLiteral("SELECT 1"), text}));
        QCOMPARE(QueryHistory(m_path).texts(), QList<QString>{QStringLiteral("SELECT 1")});
        QVERIFY(!fileBytes(m_path).contains(secret));
    }

    // Empty texts and a repeat of the newest are not remembered; an older repeat is.
    void repeats() {
        QueryHistory history(m_path);
        for (const char* text : {"a", "a", "", "b", "a", "a"})
            history.add(QString::fromLatin1(text));
        const QList<QString> expected{"a", "b", "a"};
        QCOMPARE(history.texts(), expected);
        QCOMPARE(QueryHistory(m_path).texts(), expected);
    }

    // Back and forth, with the draft after the newest text.
    void placeInTheHistory() {
        QueryHistory history(m_path);
        QVERIFY(!history.older(QStringLiteral("draft")));
        history.add(QStringLiteral("one"));
        history.add(QStringLiteral("two"));
        QVERIFY(!history.newer());
        QCOMPARE(history.older(QStringLiteral("draft")), QStringLiteral("two"));
        QCOMPARE(history.older(QStringLiteral("ignored")), QStringLiteral("one"));
        QVERIFY(!history.older(QStringLiteral("ignored")));
        QCOMPARE(history.newer(), QStringLiteral("two"));
        QCOMPARE(history.newer(), QStringLiteral("draft"));
        QVERIFY(!history.newer());
        // A run starts again from the newest.
        QCOMPARE(history.older(QStringLiteral("draft")), QStringLiteral("two"));
        history.add(QStringLiteral("three"));
        QCOMPARE(history.older(QStringLiteral("new draft")), QStringLiteral("three"));
        QCOMPARE(history.newer(), QStringLiteral("new draft"));
    }

    // The newest 1,000 texts and at most 16 MB, in memory and in the file; the file is compacted now and then.
    void boundsKeepTheNewest() {
        QueryHistory history(m_path);
        for (int i = 0; i < 2500; ++i)
            history.add(QStringLiteral("SELECT %1").arg(i));
        QList<QString> newest;
        for (int i = 1500; i < 2500; ++i)
            newest << QStringLiteral("SELECT %1").arg(i);
        QCOMPARE(history.texts(), newest);
        QCOMPARE(QueryHistory(m_path).texts(), newest);
        QVERIFY(QueryHistory::readRecords(fileBytes(m_path)).size() <= 2 * QueryHistory::MaxTexts);

        constexpr int Big = 900 * 1024;
        for (int i = 0; i < 40; ++i)
            history.add(writerText(QStringLiteral("big"), i, Big));
        for (const QList<QString>& texts : {history.texts(), QueryHistory(m_path).texts()}) {
            QCOMPARE(texts.size(), int(QueryHistory::MaxBytes / Big));
            QCOMPARE(texts.last(), writerText(QStringLiteral("big"), 39, Big));
            QCOMPARE(texts.first(), writerText(QStringLiteral("big"), 40 - texts.size(), Big));
        }
        QVERIFY(QFileInfo(m_path).size() <= QueryHistory::MaxBytes + 3 * QueryHistory::MaxFileText);
    }

    // Pieces of records cut short or spoilt are skipped alone: the records around them stay.
    void brokenRecordsAreSkipped() {
        const auto rec = [](const char* text) { return QueryHistory::record(text); };
        QByteArray spoilt = rec("e spoilt");
        spoilt[12] = 'E';
        const QByteArray bytes = rec("a") + rec("b cut short").left(9) + rec("c") + "junk\n" + rec("d") + spoilt +
                                 rec("f") + rec("g cut short at the end").chopped(2);
        QCOMPARE(QueryHistory::readRecords(bytes), (QList<QByteArray>{"a", "c", "d", "f"}));
        QCOMPARE(QueryHistory::readRecords(rec("h").mid(1)), QList<QByteArray>{});
        QCOMPARE(QueryHistory::readRecords(QByteArray()), QList<QByteArray>{});
    }

    // A full disk cuts a record short, or stops a compaction: what was there before stays whole.
    void fullDiskLosesNothingThatWasThere() {
        QueryHistory history(m_path);
        for (int i = 0; i < 2 * QueryHistory::MaxTexts - 1; ++i)
            history.add(QStringLiteral("SELECT %1").arg(i));
        const QByteArray before = fileBytes(m_path);
        const QList<QString> texts = QueryHistory(m_path).texts();

        // Writes past the limit fail as on a full disk: the history ignores the signal, so a write gets EFBIG.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tenBytesLeft{rlim_t(before.size() + 10), limit.rlim_max};
        const rlimit full{rlim_t(100), limit.rlim_max};
        const bool limited = setrlimit(RLIMIT_FSIZE, &tenBytesLeft) == 0;
        // A record cut after ten bytes.
        history.add(QStringLiteral("SELECT 'this record is cut short by the full disk'"));
        // No room at all: the record is not written, and the compaction it starts cannot write its copy.
        setrlimit(RLIMIT_FSIZE, &full);
        history.add(QStringLiteral("SELECT 'no room'"));
        setrlimit(RLIMIT_FSIZE, &limit);
        QVERIFY(limited);

        const QByteArray after = fileBytes(m_path);
        QCOMPARE(after.size(), before.size() + 10);
        QVERIFY(after.startsWith(before));
        QVERIFY(!QFile::exists(m_path + QStringLiteral(".new")));
        QCOMPARE(QueryHistory(m_path).texts(), texts);

        // The next record after the cut one is read again.
        QueryHistory(m_path).add(QStringLiteral("SELECT 'after'"));
        QCOMPARE(QueryHistory(m_path).texts(), texts.mid(1) + QList<QString>{QStringLiteral("SELECT 'after'")});
    }

    void plantedEntriesAreNotFollowed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link"); // a symbolic link to a file of someone else's, or a file left behind
        QTest::newRow("a link as the history") << "history" << true;
        QTest::newRow("a link as the compaction's new file") << "history.new" << true;
        QTest::newRow("a readable file left as the new file") << "history.new" << false;
    }
    // What is planted under the history's names is neither written through nor taken over: a link's target
    // keeps its bytes and its mode, and a compaction writes a new file of its own, private to the user.
    void plantedEntriesAreNotFollowed() {
        QFETCH(QString, name);
        QFETCH(bool, link);
        const QString folder = QFileInfo(m_path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QString planted = folder + u'/' + name;
        const QString target = link ? m_dir.filePath(QStringLiteral("target%1").arg(m_case)) : planted;
        const QByteArray precious = "someone else's bytes\n";
        writeBytes(target, precious);
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
        if (link)
            QVERIFY(QFile::link(target, planted));

        QueryHistory history(m_path);
        // Texts until the last one starts a compaction, so that what the compaction made is what is looked at.
        constexpr int Count = 2 * QueryHistory::MaxTexts + 1;
        QList<QString> newest;
        for (int i = 0; i < Count; ++i)
            history.add(QStringLiteral("SELECT %1").arg(i));
        for (int i = Count - QueryHistory::MaxTexts; i < Count; ++i)
            newest << QStringLiteral("SELECT %1").arg(i);
        QCOMPARE(history.texts(), newest);
        if (link) {
            QCOMPARE(fileBytes(target), precious);
            QCOMPARE(modeOf(target), 0644);
        }
        if (name == u"history") {
            QCOMPARE(QFileInfo(m_path).symLinkTarget(), target);
        } else {
            QVERIFY(!QFileInfo(m_path).isSymLink());
            QCOMPARE(QueryHistory::readRecords(fileBytes(m_path)).size(), QueryHistory::MaxTexts);
            QCOMPARE(modeOf(m_path), 0600);
            QCOMPARE(QueryHistory(m_path).texts(), newest);
        }
    }

    // Every folder the history makes is private to the user, even under a umask that takes nothing away.
    void missingFoldersArePrivate() {
        const mode_t before = ::umask(0);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        QueryHistory(m_path).add(QStringLiteral("SELECT 1"));
        const QString folder = QFileInfo(m_path).absolutePath();
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(QFileInfo(folder).absolutePath()), 0700);
        QCOMPARE(modeOf(m_path), 0600);
        QCOMPARE(modeOf(m_path + QStringLiteral(".lock")), 0600);
    }

    void twoProgramsAtOnce_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::newRow("every text kept") << 400 << 40;
        QTest::newRow("compacting while the other writes") << 500 << 24 * 1024;
    }
    // Two programs add texts at the same time: each keeps its own and loses none of the other's; when the
    // bounds drop texts, only the oldest go.
    void twoProgramsAtOnce() {
        QFETCH(int, count);
        QFETCH(int, size);
        const QString go = m_dir.filePath(QStringLiteral("go%1").arg(m_case));
        QList<QProcess*> writers;
        for (const QString& prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
            auto* writer = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HISTORY_WRITER"), m_path);
            env.insert(QStringLiteral("HISTORY_GO"), go);
            env.insert(QStringLiteral("HISTORY_PREFIX"), prefix);
            env.insert(QStringLiteral("HISTORY_COUNT"), QString::number(count));
            env.insert(QStringLiteral("HISTORY_SIZE"), QString::number(size));
            writer->setProcessEnvironment(env);
            writer->start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer->waitForStarted());
            writers << writer;
        }
        QFile(go).open(QIODevice::WriteOnly);
        for (QProcess* writer : writers) {
            QVERIFY(writer->waitForFinished(120000));
            QCOMPARE(writer->exitCode(), 0);
            delete writer;
        }

        const QList<QString> texts = QueryHistory(m_path).texts();
        qint64 bytes = 0;
        for (const QString& prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
            QList<QString> own;
            for (const QString& text : texts)
                if (text.startsWith(prefix + u' '))
                    own << text;
            // Each program's texts in its order, from some point on to its last: none missing between.
            QVERIFY(!own.isEmpty());
            const int first = count - int(own.size());
            for (int i = 0; i < own.size(); ++i)
                QCOMPARE(own[i], writerText(prefix, first + i, size));
            if (2 * count * qint64(size) < QueryHistory::MaxBytes)
                QCOMPARE(first, 0);
        }
        for (const QString& text : texts)
            bytes += text.size();
        QVERIFY(bytes <= QueryHistory::MaxBytes);
        QVERIFY2(texts.size() == 2 * count || bytes > QueryHistory::MaxBytes - 4 * size,
                 qPrintable(QString::number(bytes)));
    }

    void unwritableHistoryIsToldOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a named pipe in its place") << "pipe";
        QTest::newRow("a link in its place") << "link";
        QTest::newRow("a folder that cannot be written") << "locked";
    }
    // A history that cannot be written: the console's log says so once, after the run's own lines, the texts
    // are still there to go back to, and a named pipe in the file's place never holds the window.
    void unwritableHistoryIsToldOnce() {
        QFETCH(QString, kind);
        std::unique_ptr<Admin> admin;
        connectAdmin(admin);
        QVERIFY(admin->freshDatabase("t_history"));
        const QString data = m_dir.filePath(QStringLiteral("case%1").arg(m_case));
        const QString folder = data + QStringLiteral("/dbconsole");
        const QString file = folder + QStringLiteral("/history");
        QVERIFY(QDir().mkpath(folder));
        std::optional<PipeWatch> watch;
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (kind == u"pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            watch.emplace(file);
        } else if (kind == u"link") {
            writeBytes(m_dir.filePath(QStringLiteral("elsewhere%1").arg(m_case)), "");
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere%1").arg(m_case)), file));
        }
        // Root writes through permission bits; an immutable folder stops it too.
        const bool root = ::geteuid() == 0;
        const auto lock = [&](bool on) {
            if (root)
                QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {on ? "+i" : "-i", folder}), 0);
            else
                QVERIFY(QFile::setPermissions(folder, on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        };
        const auto unlock = qScopeGuard([&] {
            if (kind == u"locked")
                lock(false);
        });
        if (kind == u"locked")
            lock(true);

        qputenv("XDG_DATA_HOME", data.toUtf8());
        ScriptedDialogs dialogs;
        auto forms = std::make_unique<Forms>(dialogs);
        TfrmMySQL5* c = frmMySQL5;
        c->edHost->setText(QStringLiteral("localhost"));
        c->edLog->setText(QStringLiteral("root"));
        c->edDB->setText(QStringLiteral("t_history"));
        showActive(c);
        const auto run = [c](const QString& text) {
            c->memSQL->setPlainText(text);
            QTest::keyClick(c->memSQL, Qt::Key_F9);
            return c->memLog->toPlainText().split(u'\n');
        };
        const QString told = QStringLiteral("Не могу записать историю запросов в файл %1: ").arg(file);

        const QStringList first = run(QStringLiteral("SELECT 1"));
        QVERIFY2(first.size() > 2 && first.last().startsWith(told), qPrintable(first.join(u'\n')));
        QVERIFY2(first.contains(QStringLiteral(" Запрос выполнен ")), qPrintable(first.join(u'\n')));
        QCOMPARE(first.filter(told).size(), 1);
        const QStringList second = run(QStringLiteral("SELECT 2"));
        QVERIFY(second.contains(QStringLiteral(" Запрос выполнен ")));
        QCOMPARE(second.filter(told).size(), 0);
        if (watch) {
            QVERIFY(!watch->rescued());
            const int ticks = watch->ticks();
            QTRY_VERIFY(watch->ticks() > ticks + 3);
        }
        QTest::keyClick(c->memSQL, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(c->memSQL->toPlainText(), QStringLiteral("SELECT 2"));
        QTest::keyClick(c->memSQL, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(c->memSQL->toPlainText(), QStringLiteral("SELECT 1"));
        forms.reset();
        QCOMPARE(admin->otherConnections(), 0);
    }

    // Ctrl+Up and Ctrl+Down in the SQL memo of the real console; each step is one edit that undo takes back.
    void consoleKeys() {
        std::unique_ptr<Admin> admin;
        connectAdmin(admin);
        QVERIFY(admin->freshDatabase("t_history"));
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("case%1").arg(m_case)).toUtf8());
        ScriptedDialogs dialogs;
        auto forms = std::make_unique<Forms>(dialogs);
        TfrmMySQL5* c = frmMySQL5;
        c->edHost->setText(QStringLiteral("localhost"));
        c->edLog->setText(QStringLiteral("root"));
        c->edDB->setText(QStringLiteral("t_history"));
        showActive(c);
        Memo* sql = c->memSQL;
        const auto key = [&sql](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
            QTest::keyClick(sql, k, modifiers);
            return sql->toPlainText();
        };

        sql->setPlainText(QStringLiteral("SELECT 1"));
        key(Qt::Key_F9, Qt::NoModifier);
        sql->setPlainText(QStringLiteral("SELECT 2;\nSELECT 3"));
        key(Qt::Key_Return);
        key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        key(Qt::Key_F9, Qt::NoModifier); // the same text again: no repeat
        const QString file = m_dir.filePath(QStringLiteral("run.sql"));
        {
            QFile sqlFile(file);
            QVERIFY(sqlFile.open(QIODevice::WriteOnly));
            sqlFile.write("SELECT 'from the file';");
        }
        dialogs.fileAnswers = QStringList{file};
        key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(c->memLog->toPlainText().contains(QStringLiteral("Выполнено запросов: 1 за ")));
        const QString script = QStringLiteral("SELECT 2;\nSELECT 3");

        sql->setPlainText(QStringLiteral("SELECT draft"));
        sql->setCursorPosition(3);
        QCOMPARE(key(Qt::Key_Up), script);
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("SELECT 2"));
        QCOMPARE(key(Qt::Key_Up, Qt::ControlModifier | Qt::KeypadModifier), QStringLiteral("SELECT 1"));
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("SELECT 1"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("SELECT 2"));
        QCOMPARE(key(Qt::Key_Down), script);
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("SELECT draft"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("SELECT draft"));
        QCOMPARE(key(Qt::Key_Up), script);
        QCOMPARE(key(Qt::Key_Z), QStringLiteral("SELECT draft"));
        // Plain Up and Down still move the cursor.
        sql->setPlainText(QStringLiteral("a\nb"));
        sql->setCursorPosition(3);
        QCOMPARE(key(Qt::Key_Up, Qt::NoModifier), QStringLiteral("a\nb"));
        QCOMPARE(sql->cursorPosition(), 1);

        // The next program starts with what this one ran.
        forms.reset();
        forms = std::make_unique<Forms>(dialogs);
        showActive(frmMySQL5);
        sql = frmMySQL5->memSQL;
        QCOMPARE(key(Qt::Key_Up), script);
        QCOMPARE(QueryHistory(QueryHistory::defaultPath()).texts(),
                 (QList<QString>{QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2"), script}));
        forms.reset();
        QCOMPARE(admin->otherConnections(), 0);
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
