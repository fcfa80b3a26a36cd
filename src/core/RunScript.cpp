#include "core/RunScript.h"

#include "core/ClientHandles.h"
#include "core/RunSteps.h"
#include "core/SafeFile.h"
#include "core/ServerAction.h"
#include "core/SharedState.h"
#include "core/SqlSplitter.h"

#include <QElapsedTimer>
#include <QFile>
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
    void quotingInto(SqlSplitter& splitter) const {
        unsigned int status = 0;
        mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status);
        splitter.setQuoting(!(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES), status & SERVER_STATUS_ANSI_QUOTES);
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

// The statements of a text held whole, given to the splitter a piece at a time: it never holds a copy of it.
struct TextPieces {
    explicit TextPieces(const QByteArray& whole) : text(whole) {}
    std::optional<SqlSplitter::Statement> next() {
        for (;;) {
            if (auto statement = splitter.next())
                return statement;
            if (fed == text.size()) {
                if (finished)
                    return std::nullopt;
                splitter.finish();
                finished = true;
                continue;
            }
            const qsizetype take = std::min(FilePiece, text.size() - fed);
            splitter.append(QByteArrayView(text).sliced(fed, take));
            fed += take;
        }
    }

    const QByteArray& text;
    SqlSplitter splitter;
    qsizetype fed = 0;
    bool finished = false;
};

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

RunOutcome runConsoleScript(const RunSettings& settings) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    // Several results per statement (a CALL's), but never several statements in one text.
    ClientSession session(settings.credentials, settings.tls, settings.timeout, CLIENT_MULTI_RESULTS);
    MYSQL* const connection = open(session, log, settings.credentials.database);
    if (!connection)
        return outcome;
    const Server server(connection);

    // How many statements there are, for the progress window: the whole text is in memory anyway. A script
    // that changes the server's quoting rules may split otherwise as it runs; the count then only guides.
    qsizetype total = 0;
    {
        TextPieces counter(settings.query);
        while (const auto statement = counter.next())
            total += server.runs(*statement) ? 1 : 0;
    }

    TextPieces text(settings.query);
    qsizetype ran = 0;
    bool ended = true;
    while (const auto statement = text.next()) {
        if (!server.runs(*statement))
            continue;
        ended = false;
        if (stopRequested()) {
            log.line("<<-- Выполнение остановлено -->>");
            break;
        }
        reportNote(QStringLiteral("Запрос %1 из %2").arg(ran + 1).arg(std::max(total, ran + 1)));
        log.line("Выполняю запрос: ", statement->text.toByteArray());
        if (!runStatement(connection, statement->text, &log, outcome)) {
            statementFailed(log, connection);
            break;
        }
        ++ran;
        ended = true;
        server.quotingInto(text.splitter);
    }
    const qsizetype of = ended ? ran : std::max(total, ran + 1);
    log.line("Выполнено запросов: " + QByteArray::number(ran) + " из " + QByteArray::number(of));
    return outcome;
}

RunOutcome runConsoleFile(const RunSettings& settings, SqlFile& file) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    ClientSession session(settings.credentials, settings.tls, settings.timeout, CLIENT_MULTI_RESULTS);
    MYSQL* const connection = open(session, log, settings.credentials.database);
    if (!connection)
        return outcome;
    const Server server(connection);
    log.line("Выполняю файл: ", file.path().toUtf8() + " (" + QByteArray::number(file.size()) + " байт)");

    QElapsedTimer clock;
    clock.start();
    qint64 ran = 0;

    SqlSplitter splitter;
    bool ended = false;
    bool stopped = false;
    for (;;) {
        const std::optional<SqlSplitter::Statement> statement = splitter.next();
        if (!statement) {
            if (ended)
                break;
            if (stopRequested()) {
                stopped = true;
                break;
            }
            const qint64 got = file.read(splitter.inputSpace(FilePiece), FilePiece);
            if (got < 0) {
                log.line("Не могу прочитать файл: ", file.path().toUtf8());
                log.line("Ошибка: ", file.errorText());
                break;
            }
            if (got == 0) {
                ended = true;
                splitter.finish();
            } else {
                splitter.appended(got);
            }
            reportNote(readSoFar(splitter.inputBytes(), file.size(), ran));
            continue;
        }
        if (!server.runs(*statement))
            continue;
        if (stopRequested()) {
            stopped = true;
            break;
        }
        // A microsecond beside the statement's round trip to the server.
        reportNote(readSoFar(splitter.inputBytes(), file.size(), ran));
        if (!runStatement(connection, statement->text, nullptr, outcome)) {
            log.line("Запрос в строке " + QByteArray::number(statement->line) + ": " + statementStart(statement->text));
            statementFailed(log, connection);
            break;
        }
        ++ran;
        server.quotingInto(splitter);
    }
    if (stopped)
        log.line("<<-- Выполнение остановлено -->>");
    log.line("Выполнено запросов: " + QByteArray::number(ran) + " за " + seconds(clock.elapsed()) + " с");
    return outcome;
}

RunOutcome unreadableFileOutcome(const SqlFile& file) {
    RunOutcome outcome;
    RunLog log(outcome.log);
    log.line("Не могу прочитать файл: ", file.path().toUtf8());
    log.line("Ошибка: ", file.errorText());
    return outcome;
}
