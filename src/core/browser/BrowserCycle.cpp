#include "core/browser/BrowserCycle.h"

#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserState.h"
#include "core/browser/RecordWindow.h"
#include "core/connect/ClientSession.h"
#include "core/connect/ServerAction.h"
#include "core/connect/SharedState.h"
#include "core/console/RunLog.h"

namespace {

// ASCII bytes that the library's escaping leaves as they are, in every client character set it accepts
// (all are ASCII-compatible, and a run of ASCII cannot hold part of a multibyte character).
bool passesUnescaped(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '\\' && c != '\'' && c != '"';
}

// The value as mysql_real_escape_string writes it. A picture text is megabytes of Base64 that needs no
// escaping but for its final CR LF; the library escapes byte by byte at about 60 MB/s, so the plain ASCII
// prefix is copied as it is and only the rest goes through the library.
void appendEscaped(MYSQL* connection, const QByteArray& value, QByteArray& sql) {
    qsizetype plain = 0;
    while (plain < value.size() && passesUnescaped(value[plain]))
        ++plain;
    sql.append(value.constData(), plain);
    const qsizetype rest = value.size() - plain;
    if (rest == 0)
        return;
    QByteArray escaped(rest * 2 + 1, Qt::Uninitialized);
    const unsigned long length = mysql_real_escape_string(connection, escaped.data(), value.constData() + plain,
                                                          static_cast<unsigned long>(rest));
    sql.append(escaped.constData(), static_cast<qsizetype>(length));
}

} // namespace

QByteArray buildStatement(MYSQL* connection, const SqlStatement& statement) {
    QByteArray sql;
    qsizetype size = 0;
    for (const QByteArray& piece : statement.pieces)
        size += piece.size();
    for (const QByteArray& value : statement.values)
        size += value.size() + 2;
    sql.reserve(size + 64);
    for (qsizetype i = 0; i < statement.pieces.size(); ++i) {
        sql += statement.pieces[i];
        if (i >= statement.values.size())
            continue;
        // Single quotes also under NO_BACKSLASH_ESCAPES, where the library doubles quotes instead.
        sql += '\'';
        appendEscaped(connection, statement.values[i], sql);
        sql += '\'';
    }
    return sql;
}

void runBrowserCycle(const BrowserProfile& profile, const SqlStatement& first, const QByteArray& recordStatement,
                     BrowserCycleView& view) {
    const QByteArray& database = profile.credentials.database;
    ClientSession session(profile.credentials, profile.tls, profile.timeout);
    MYSQL* const connection = session.connection();
    if (!connection) {
        view.cycleMessage("Не могу подключиться к MySQL.");
        return;
    }
    // Declared after the session, so the result is released before the connection closes.
    StoredResult result;

    if (mysql_select_db(connection, database.constData()) != 0) {
        view.cycleMessage("Не могу выбрать базу данных" + database);
        return;
    }

    const QByteArray statement = buildStatement(connection, first);
    // Insert and update carry the picture: the time goes into sending it.
    reportStage(first.values.isEmpty() ? ActionStage::Running : ActionStage::Sending);
    // A picture text longer than the server takes is refused before it is sent, in the cycle's message form.
    if (const QByteArray refused = PacketLimit(connection).refusal(statement.size()); !refused.isEmpty()) {
        view.cycleMessage(refused);
        return;
    }
    if (qstrlen(statement.constData()) > 3 && mysql_query(connection, statement.constData()) != 0) {
        view.cycleMessage(statementErrorText(connection));
        return;
    }

    reportStage(ActionStage::Running);
    // Lower-case table name: on a server that compares table names by case only `user` exists.
    if (mysql_query(connection, "select Count(ID) from user") != 0) {
        view.cycleMessage(statementErrorText(connection));
        return;
    }
    result.reset(mysql_store_result(connection));
    MYSQL_ROW countRow = result ? mysql_fetch_row(result.get()) : nullptr;
    if (!countRow || !countRow[0]) {
        // Reading the result failed (for example the connection broke): nothing to count from.
        view.cycleMessage(statementErrorText(connection));
        return;
    }
    const QByteArray countText(countRow[0]);
    RecordCount = static_cast<std::uint32_t>(countText.toULongLong());
    view.showRowCount(countText);
    result.reset();

    // The record-window query's row by its key where that is provably the same row; the plain query
    // otherwise, and also whenever the keyed one is refused.
    const std::optional<std::uint32_t> position = recordWindowPosition(recordStatement);
    const QByteArray keyed = position ? recordStatementFor(connection, *position) : recordStatement;
    const bool sentKeyed = keyed != recordStatement && mysql_query(connection, keyed.constData()) == 0;
    if (!sentKeyed && mysql_query(connection, recordStatement.constData()) != 0) {
        view.cycleMessage(statementErrorText(connection));
        return;
    }
    result.reset(mysql_store_result(connection));
    if (!result) {
        view.cycleMessage(statementErrorText(connection));
        return;
    }
    ResultHold hold;
    // Before the result goes, on every way out of the view's call.
    struct WaitForHold {
        ResultHold& hold;
        ~WaitForHold() { hold.waitLetGo(); }
    } waitForHold{hold};
    view.showRecordResult(result.get(), hold);
}

void CycleViewOnGui::cycleMessage(const QByteArray& text) {
    const ActionControl* action = ActionControl::current();
    if (action && action->stopRequested()) {
        lateMessage = text;
        return;
    }
    WorkerAction::onGuiThread([&] { m_view.cycleMessage(text); });
}

void CycleViewOnGui::showRowCount(const QByteArray& text) {
    WorkerAction::onGuiThread([&] { m_view.showRowCount(text); });
}

void CycleViewOnGui::showRecordResult(MYSQL_RES* result, ResultHold& hold) {
    WorkerAction::onGuiThread([&] { m_view.showRecordResult(result, hold); });
}
