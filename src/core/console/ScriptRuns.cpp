#include "core/console/ScriptRuns.h"

#include "core/SafeFile.h"
#include "core/connect/ClientSession.h"
#include "core/connect/ServerAction.h"
#include "core/connect/SharedState.h"
#include "core/console/RunLog.h"
#include "core/sql/SqlSplitter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pieces of a file read at a time: large enough for few system calls, small beside a dump's statements.
constexpr qsizetype FilePiece = qsizetype(1) << 20;
// How much of a failed statement of a file the log shows.
constexpr qsizetype ShownCharacters = 1000;

bool stopRequested() {
    const ActionControl* action = ActionControl::current();
    return action && action->stopRequested();
}

// The server the statements go to: which executable comments it runs, and its quoting rules now.
struct Server {
    explicit Server(MYSQL* to)
        : connection(to), version(mysql_get_server_version(to)), mariadb(mariadb_connection(to) != 0) {}

    [[nodiscard]] bool runs(const SqlSplitter::Statement& statement) const {
        return statement.code.runsOn(version, mariadb);
    }
    // sql_mode NO_BACKSLASH_ESCAPES and ANSI_QUOTES as the server reported them after the last statement.
    template <typename Into> void quotingInto(Into& into) const {
        unsigned int status = 0;
        mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status);
        into.setQuoting(!(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES), status & SERVER_STATUS_ANSI_QUOTES);
    }

    MYSQL* connection;
    unsigned long version;
    bool mariadb;
};

// Sends one statement and reads every result it returns, so the connection is ready for the next one. The
// last result with fields goes to the grid. False when the statement or one of its results failed; the
// connection's error then says why.
bool runStatement(MYSQL* connection, QByteArrayView text, RunLog* log, RunOutcome& outcome) {
    reportStage(ActionStage::Running);
    if (mysql_real_query(connection, text.data(), static_cast<unsigned long>(text.size())) != 0)
        return false;
    if (log)
        log->line(" Запрос выполнен ");
    bool anyResult = false;
    for (;;) {
        {
            // Declared before the result so that it runs after the release: no dangling handle stays behind.
            struct ForgetHandles {
                ~ForgetHandles() {
                    ResultSet = nullptr;
                    CurrentRow = nullptr;
                }
            } forget;
            StoredResult result(mysql_use_result(connection));
            ResultSet = result.get();
            if (result) {
                reportStage(ActionStage::Reading);
                FlatTable table;
                if (!readResult(connection, result.get(), table))
                    return false;
                RowCount = static_cast<std::uint32_t>(mysql_num_rows(result.get()));
                FieldCount = mysql_num_fields(result.get());
                if (log) {
                    log->line("Результат: число строк = ", QByteArray::number(RowCount));
                    log->line("Результат: число столбцов = ", QByteArray::number(FieldCount));
                }
                outcome.grid = std::move(table);
                anyResult = true;
            } else if (mysql_errno(connection) != 0) {
                return false;
            }
        }
        const int more = mysql_next_result(connection);
        if (more > 0)
            return false;
        if (more < 0)
            break;
    }
    if (log && !anyResult)
        log->line("Query returned nil result.");
    return true;
}

// Connects, logs the connection and selects the database; null (with the log written) when that failed.
MYSQL* open(ClientSession& session, RunLog& log, const QByteArray& database) {
    MYSQL* const connection = session.connection();
    if (!connection) {
        connectFailed(log, session.errorText());
        return nullptr;
    }
    logConnection(log, connection);
    return selectDatabase(log, connection, database) ? connection : nullptr;
}

// How much of the file has been read, for the progress window: bytes of a small file, megabytes of a large one.
QString readSoFar(qint64 read, qint64 size, qint64 ran) {
    constexpr qint64 MiB = 1024 * 1024;
    if (size < MiB)
        return QStringLiteral("Прочитано %1 из %2 байт, выполнено запросов: %3").arg(read).arg(size).arg(ran);
    return QStringLiteral("Прочитано %1 из %2 МБ, выполнено запросов: %3")
        .arg(double(read) / MiB, 0, 'f', 1)
        .arg(double(size) / MiB, 0, 'f', 1)
        .arg(ran);
}

QByteArray seconds(qint64 ms) {
    return QByteArray::number(double(ms) / 1000.0, 'f', 1);
}

// The start of a statement as the log shows it: at most ShownCharacters characters of its bytes read as UTF-8.
QByteArray statementStart(QByteArrayView text) {
    const QString start = QStringDecoder(QStringDecoder::Utf8)(text.first(std::min(text.size(), ShownCharacters * 4)));
    qsizetype cut = 0;
    for (qsizetype characters = 0; cut < start.size() && characters < ShownCharacters; ++characters)
        cut += start[cut].isHighSurrogate() && cut + 1 < start.size() ? 2 : 1;
    if (cut == start.size() && text.size() <= ShownCharacters * 4)
        return start.toUtf8();
    return start.left(cut).toUtf8() + "…";
}

// How a script or a file run ended, for its last lines.
struct RunEnd {
    qint64 ran = 0;
    // The server's status before the last statement sent.
    unsigned int statusBefore = 0;
    bool failed = false;
    // The line of the statement the connection broke off in, if it did.
    std::optional<qint64> brokenAt;

    // Before each statement is sent.
    void sending(MYSQL* connection) { statusBefore = serverStatus(connection); }
    void statementFailed(MYSQL* connection, qint64 line) {
        failed = true;
        if (connectionBroke(connection))
            brokenAt = line;
    }
};

// The last lines after the count: a statement whose outcome the broken connection hides (a user resuming the
// run must know where to look), or a transaction the run left open, which closing the connection rolls back.
void logRunEnd(RunLog& log, MYSQL* connection, const RunEnd& end) {
    if (end.brokenAt) {
        log.line("Исход запроса в строке " + QByteArray::number(*end.brokenAt) +
                 " неизвестен: связь с сервером прервалась во время его выполнения");
        log.line("Подтверждено запросов до него: " + QByteArray::number(end.ran));
        if (end.statusBefore & SERVER_STATUS_IN_TRANS)
            log.line("Открытая транзакция не завершена: сервер отменит её, если этот запрос её не завершил");
        return;
    }
    if (transactionLeftOpen(connection, end.statusBefore, end.failed))
        openTransactionRolledBack(log);
}

} // namespace

// --- SqlFile ---

SqlFile::SqlFile(const QString& path) : m_path(path) {
    // Opened on the GUI thread, so without waiting: a named pipe is refused at once.
    const OpenedFile file = openRegularFile(path, O_RDONLY);
    m_fd = file.fd;
    if (m_fd < 0) {
        m_error = file.error.toUtf8();
        return;
    }
    struct stat info {};
    fstat(m_fd, &info);
    m_size = info.st_size;
}

SqlFile::~SqlFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 SqlFile::read(char* into, qint64 max) {
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size_t(max));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            m_error = std::strerror(errno);
            return -1;
        }
    }
}

// --- runs ---

namespace {

// The texts a run reads statements from: the memo's text or the file chosen, and the files they source, each
// split as it is read, the one sourced last read first. A sourced file starts with the caller's delimiter
// and quoting rules and leaves its delimiter to the caller, as the command-line client does.
class Inputs {
public:
    struct Input {
        SqlSplitter splitter;
        std::unique_ptr<SqlFile> owned;
        SqlFile* file = nullptr;
        const QByteArray* text = nullptr;
        qsizetype fed = 0;
        QString folder;  // where the names its source commands give are looked for
        QByteArray name; // for the log: empty for the first input
        struct stat identity {};
        bool finished = false;
    };

    explicit Inputs(const QByteArray& text) {
        auto input = std::make_unique<Input>();
        input->text = &text;
        input->folder = QDir::currentPath();
        m_stack.push_back(std::move(input));
    }
    explicit Inputs(SqlFile& file) {
        auto input = std::make_unique<Input>();
        input->file = &file;
        input->folder = QFileInfo(file.path()).absolutePath();
        fstat(file.descriptor(), &input->identity);
        m_stack.push_back(std::move(input));
    }

    [[nodiscard]] Input& top() const { return *m_stack.back(); }
    [[nodiscard]] bool nested() const { return m_stack.size() > 1; }
    [[nodiscard]] const Input& first() const { return *m_stack.front(); }

    void setQuoting(bool backslashEscapes, bool ansiQuotes) {
        m_backslashEscapes = backslashEscapes;
        m_ansiQuotes = ansiQuotes;
        top().splitter.setQuoting(backslashEscapes, ansiQuotes);
    }

    // The next item of the input read now; nothing when every input is over, or a file cannot be read
    // (readError then holds the file's name and the reason). reportNote shows how far the first file is.
    std::optional<SqlSplitter::Statement> next(qint64 ran, QByteArray& readError) {
        while (!m_done) {
            Input& input = top();
            if (auto statement = input.splitter.next())
                return statement;
            if (input.finished) {
                if (!nested())
                    return std::nullopt;
                leave();
                continue;
            }
            if (!read(input, ran, readError))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // The rest of the input read now is left, as a "quit" in it asks.
    void leave() {
        if (!nested()) {
            m_done = true;
            return;
        }
        const std::string delimiter = top().splitter.delimiter();
        m_stack.pop_back();
        top().splitter.setDelimiter(delimiter);
        top().splitter.setQuoting(m_backslashEscapes, m_ansiQuotes);
    }

    // Enters a file a source command names; the reason when it cannot be read or is being read already.
    [[nodiscard]] QByteArray enter(const QString& path) {
        auto file = std::make_unique<SqlFile>(path);
        if (!file->isOpen())
            return file->errorText();
        auto input = std::make_unique<Input>();
        fstat(file->descriptor(), &input->identity);
        for (const auto& open : m_stack)
            if (open->file && open->identity.st_dev == input->identity.st_dev &&
                open->identity.st_ino == input->identity.st_ino)
                return "файл уже выполняется: он вызывает сам себя";
        input->folder = QFileInfo(path).absolutePath();
        input->name = path.toUtf8();
        input->file = file.get();
        input->owned = std::move(file);
        input->splitter.setDelimiter(top().splitter.delimiter());
        input->splitter.setQuoting(m_backslashEscapes, m_ansiQuotes);
        m_stack.push_back(std::move(input));
        return {};
    }

private:
    bool read(Input& input, qint64 ran, QByteArray& readError) {
        if (input.text) {
            const qsizetype take = std::min(FilePiece, input.text->size() - input.fed);
            if (take == 0) {
                input.finished = true;
                input.splitter.finish();
            } else {
                input.splitter.append(QByteArrayView(*input.text).sliced(input.fed, take));
                input.fed += take;
            }
            return true;
        }
        reportStage(ActionStage::ReadingFile);
        const qint64 got = input.file->read(input.splitter.inputSpace(FilePiece), FilePiece);
        if (got < 0) {
            readError = input.file->path().toUtf8();
            return false;
        }
        if (got == 0) {
            input.finished = true;
            input.splitter.finish();
        } else {
            input.splitter.appended(got);
        }
        const Input& shown = *m_stack.front();
        if (shown.file)
            reportNote(readSoFar(shown.splitter.inputBytes(), shown.file->size(), ran));
        return true;
    }

    std::vector<std::unique_ptr<Input>> m_stack;
    bool m_backslashEscapes = true;
    bool m_ansiQuotes = false;
    bool m_done = false;
};

enum class RunKind { Script, File };

struct Ran {
    qint64 statements = 0;
    bool failed = false;  // a failure ended the run
    bool stopped = false; // a stop ended it
    RunEnd end;           // for the run's last lines
};

// Runs what the inputs hold, statement by statement and command by command, on the connection. A script
// logs each statement and command as it runs; a file logs only what failed, with its line.
Ran runInputs(Inputs& inputs, MYSQL* connection, RunKind kind, qsizetype total, RunLog& log, RunOutcome& outcome) {
    const Server server(connection);
    // The quoting rules the session starts with (a global sql_mode, an init_connect) hold for the first
    // statement too: the last answer, to the database's selection, carries them.
    server.quotingInto(inputs);
    PacketLimit limit(connection);
    bool sandbox = false;
    Ran ran;
    ran.end.sending(connection);
    const auto where = [&](const SqlSplitter::Statement& item) {
        QByteArray place = "в строке " + QByteArray::number(item.line);
        if (inputs.nested())
            place += " файла " + inputs.top().name;
        return place;
    };
    // The line a failure follows: the statement or command it is in, as the run's kind names it.
    const auto failedAt = [&](const SqlSplitter::Statement& item) {
        if (kind == RunKind::File || inputs.nested())
            log.line((item.command == SqlCommand::None ? "Запрос " : "Команда ") + where(item) + ": " +
                     statementStart(item.text));
    };
    const auto fail = [&](const SqlSplitter::Statement& item, const QByteArray& reason) {
        failedAt(item);
        log.line("Ошибка: " + reason);
        ran.failed = true;
    };

    for (;;) {
        QByteArray readError;
        const std::optional<SqlSplitter::Statement> item = inputs.next(ran.statements, readError);
        if (!item) {
            if (!readError.isEmpty()) {
                log.line("Не могу прочитать файл: ", readError);
                log.line("Ошибка: ", inputs.top().file->errorText());
                ran.failed = true;
            }
            return ran;
        }
        if (item->command == SqlCommand::None && !server.runs(*item))
            continue;
        if (stopRequested()) {
            ran.stopped = true;
            return ran;
        }
        if (item->command != SqlCommand::None && kind == RunKind::Script && !inputs.nested())
            log.line("Выполняю команду: ", statementStart(item->text));
        const QByteArray argument = item->argument.toByteArray();
        switch (item->command) {
        case SqlCommand::None:
            break;
        case SqlCommand::Use:
            if (argument.isEmpty()) {
                failedAt(*item);
                log.line("Ошибка: после use нужно имя базы данных; база данных не сменилась");
                continue;
            }
            if (kind == RunKind::File || inputs.nested()) {
                if (mysql_select_db(connection, argument.constData()) != 0) {
                    failedAt(*item);
                    log.line("Не могу выбрать базу данных", argument);
                    log.line(libraryText(mysql_error(connection)));
                    ran.failed = true;
                    return ran;
                }
            } else if (!selectDatabase(log, connection, argument)) {
                ran.failed = true;
                return ran;
            }
            server.quotingInto(inputs);
            continue;
        case SqlCommand::Source: {
            if (argument.isEmpty()) {
                fail(*item, "после source нужно имя файла");
                return ran;
            }
            if (sandbox) {
                fail(*item, "в режиме песочницы (\\-) файлы не выполняются");
                return ran;
            }
            const QString name = QString::fromUtf8(argument);
            const QString path = QDir(inputs.top().folder).absoluteFilePath(name);
            const SqlSplitter::Statement at = *item; // its text lives in the caller's splitter, which stays
            const QByteArray reason = inputs.enter(path);
            if (!reason.isEmpty()) {
                failedAt(at);
                log.line("Не могу прочитать файл: ", path.toUtf8());
                log.line("Ошибка: ", reason);
                ran.failed = true;
                return ran;
            }
            continue;
        }
        case SqlCommand::Charset:
            if (argument.isEmpty()) {
                fail(*item, "после charset нужно имя кодировки");
                return ran;
            }
            if (mysql_set_character_set(connection, argument.constData()) != 0) {
                failedAt(*item);
                log.line("Ошибка: " + libraryText(mysql_error(connection)) + "; кодировка не сменилась");
            }
            continue;
        case SqlCommand::Quit:
            if (kind == RunKind::File || inputs.nested())
                log.line("Команда " + where(*item) + ": " + statementStart(item->text) +
                         " — остальное в этом файле не выполняется");
            inputs.leave();
            continue;
        case SqlCommand::Sandbox:
            sandbox = true;
            continue;
        case SqlCommand::DelimiterMissing:
            failedAt(*item);
            log.line("Ошибка: после DELIMITER нужен разделитель; остаётся " +
                     QByteArray::fromStdString(inputs.top().splitter.delimiter()));
            continue;
        case SqlCommand::DelimiterBackslash:
            failedAt(*item);
            log.line("Ошибка: в разделителе не может быть «\\»; остаётся " +
                     QByteArray::fromStdString(inputs.top().splitter.delimiter()));
            continue;
        case SqlCommand::Unsupported:
            fail(*item, "эту команду клиента программа не выполняет");
            return ran;
        case SqlCommand::InsideStatement:
            fail(*item, "команда клиента внутри запроса; запрос не выполнен");
            return ran;
        case SqlCommand::UnclosedComment:
            log.line("Ошибка " + where(*item) +
                     ": комментарий, открытый здесь, не закрыт до конца; "
                     "запросы в нём не выполнены");
            ran.failed = true;
            return ran;
        case SqlCommand::NulByte:
            log.line("Ошибка " + where(*item) + ": нулевой байт вне строки в кавычках; текст не отправлен");
            ran.failed = true;
            return ran;
        case SqlCommand::Utf16:
            log.line("Ошибка" + (inputs.nested() ? " в файле " + inputs.top().name : QByteArray()) +
                     ": текст в кодировке UTF-16 или UTF-32, а нужна UTF-8; ничего из него не отправлено");
            ran.failed = true;
            return ran;
        }

        if (kind == RunKind::Script) {
            reportNote(QStringLiteral("Запрос %1 из %2")
                           .arg(ran.statements + 1)
                           .arg(std::max<qint64>(total, ran.statements + 1)));
            log.line("Выполняю запрос: ", item->text.toByteArray());
        } else {
            // A microsecond beside the statement's round trip to the server.
            const Inputs::Input& shown = inputs.first();
            reportNote(readSoFar(shown.splitter.inputBytes(), shown.file->size(), ran.statements));
        }
        if (const QByteArray refused = limit.refusal(item->text.size()); !refused.isEmpty()) {
            failedAt(*item);
            log.line("<<-- Не могу выполнить этот запрос -->>");
            log.line(refused);
            ran.failed = true;
            return ran;
        }
        ran.end.sending(connection);
        if (!runStatement(connection, item->text, kind == RunKind::Script ? &log : nullptr, outcome)) {
            failedAt(*item);
            statementFailed(log, connection);
            ran.failed = true;
            ran.end.statementFailed(connection, item->line);
            return ran;
        }
        ++ran.statements;
        server.quotingInto(inputs);
    }
}

} // namespace

RunOutcome runConsoleScript(const RunSettings& settings) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    // Several results per statement (a CALL's), but never several statements in one text.
    ClientSession session(settings.credentials, settings.tls, settings.timeout, CLIENT_MULTI_RESULTS);
    MYSQL* const connection = open(session, log, settings.credentials.database);
    if (!connection)
        return outcome;
    outcome.connected = true;

    // How many statements there are, for the progress window: the whole text is in memory anyway. A script
    // that changes the server's quoting rules or sources files may split otherwise as it runs; the count then
    // only guides.
    qsizetype total = 0;
    {
        const Server server(connection);
        Inputs counter(settings.query);
        server.quotingInto(counter);
        QByteArray unused;
        while (const auto statement = counter.next(0, unused)) {
            if (statement->command == SqlCommand::Quit)
                break;
            total += statement->command == SqlCommand::None && server.runs(*statement) ? 1 : 0;
        }
    }

    Inputs inputs(settings.query);
    Ran ran = runInputs(inputs, connection, RunKind::Script, total, log, outcome);
    if (ran.stopped)
        log.line("<<-- Выполнение остановлено -->>");
    const qint64 of = ran.failed || ran.stopped ? std::max<qint64>(total, ran.statements + 1) : ran.statements;
    log.line("Выполнено запросов: " + QByteArray::number(ran.statements) + " из " + QByteArray::number(of));
    ran.end.ran = ran.statements;
    logRunEnd(log, connection, ran.end);
    return outcome;
}

RunOutcome runConsoleFile(const RunSettings& settings, SqlFile& file) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    ClientSession session(settings.credentials, settings.tls, settings.timeout, CLIENT_MULTI_RESULTS);
    MYSQL* const connection = open(session, log, settings.credentials.database);
    if (!connection)
        return outcome;
    outcome.connected = true;
    log.line("Выполняю файл: ", file.path().toUtf8() + " (" + QByteArray::number(file.size()) + " байт)");

    QElapsedTimer clock;
    clock.start();
    Inputs inputs(file);
    Ran ran = runInputs(inputs, connection, RunKind::File, 0, log, outcome);
    if (ran.stopped)
        log.line("<<-- Выполнение остановлено -->>");
    log.line("Выполнено запросов: " + QByteArray::number(ran.statements) + " за " + seconds(clock.elapsed()) + " с");
    ran.end.ran = ran.statements;
    logRunEnd(log, connection, ran.end);
    return outcome;
}

RunOutcome unreadableFileOutcome(const SqlFile& file) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    log.line("Не могу прочитать файл: ", file.path().toUtf8());
    log.line("Ошибка: ", file.errorText());
    return outcome;
}
