#include "core/console/ConsoleRun.h"

#include "core/connect/ClientSession.h"
#include "core/connect/ServerAction.h"
#include "core/connect/SharedState.h"
#include "core/console/RunLog.h"

#include <QStringDecoder>

#include <limits>

namespace {

// Runs the statement and reads its result; false when it failed (the failure lines are logged).
bool runStatement(MYSQL* connection, const RunSettings& settings, RunLog& log, RunOutcome& outcome) {
    log.line("Выполняю запрос: ", settings.query);
    reportStage(ActionStage::Running);
    if (const QByteArray refused = PacketLimit(connection).refusal(settings.query.size()); !refused.isEmpty()) {
        log.line("<<-- Не могу выполнить этот запрос -->>");
        log.line(refused);
        return false;
    }
    if (mysql_query(connection, settings.query.constData()) != 0) {
        statementFailed(log, connection);
        return false;
    }
    log.line(" Запрос выполнен ");

    // Declared before the result so that it runs after the release: no dangling handle stays behind.
    struct ForgetHandles {
        ~ForgetHandles() {
            ResultSet = nullptr;
            CurrentRow = nullptr;
        }
    } forget;
    // Rows are read one by one as the server sends them; a result left unread is drained by the release.
    StoredResult result(mysql_use_result(connection));
    reportStage(ActionStage::Reading);
    ResultSet = result.get();
    if (!result) {
        // A null result with an error set means reading the result failed (query killed, connection lost):
        // that is a failed statement, not a statement without a result set.
        if (mysql_errno(connection) != 0) {
            statementFailed(log, connection);
            return false;
        }
        log.line("Query returned nil result.");
        return true;
    }

    // The counts are known once the last row has arrived; the lines keep their place after the statement's.
    FlatTable table;
    if (!readResult(connection, result.get(), table)) {
        statementFailed(log, connection);
        return false;
    }
    RowCount = static_cast<std::uint32_t>(mysql_num_rows(result.get()));
    FieldCount = mysql_num_fields(result.get());
    log.line("Результат: число строк = ", QByteArray::number(RowCount));
    log.line("Результат: число столбцов = ", QByteArray::number(FieldCount));
    outcome.grid = std::move(table);
    return true;
}

} // namespace

RunOutcome runConsoleQuery(const RunSettings& settings, OpenTransactionLine transaction) {
    RunOutcome outcome;
    RunLog log(outcome.log);

    const QByteArray& database = settings.credentials.database;

    ClientSession session(settings.credentials, settings.tls, settings.timeout);
    MYSQL* const connection = session.connection();
    if (!connection) {
        connectFailed(log, session.errorText());
        return outcome;
    }

    logConnection(log, connection);
    if (!selectDatabase(log, connection, database))
        return outcome;
    outcome.connected = true;

    const unsigned int statusBefore = serverStatus(connection);
    const bool ran = runStatement(connection, settings, log, outcome);
    if (transaction == OpenTransactionLine::Logged && transactionLeftOpen(connection, statusBefore, !ran))
        openTransactionRolledBack(log);
    return outcome;
}

RunOutcome stoppedConnectOutcome() {
    RunOutcome outcome;
    RunLog log(outcome.log);
    connectFailed(log, ConnectStoppedText);
    return outcome;
}

std::optional<int> parseColumnWidth(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

QString logText(const QList<QByteArray>& lines) {
    qsizetype most = 0;
    for (const QByteArray& line : lines)
        most += QStringDecoder(QStringDecoder::Utf8).requiredSpace(line.size()) + 1;
    QString text(most, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            *out++ = u'\n';
        // A fresh decoder for each line: a broken sequence at a line's end never joins the next line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = decoder.appendToBuffer(out, lines[i]);
    }
    text.truncate(out - text.constData());
    return text;
}
