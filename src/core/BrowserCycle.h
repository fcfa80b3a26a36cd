#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

#include <mysql.h>

struct BrowserProfile;

// A statement of fixed wording and values. The values are outside input: the cycle escapes each on its own
// connection and writes it as a single-quoted literal between the pieces (pieces = values + 1).
struct SqlStatement {
    QList<QByteArray> pieces;
    QList<QByteArray> values;

    static SqlStatement none() { return {}; }
};

// Copies of the values of a record row that run to megabytes (a photo's text), made on the cycle's own
// thread, so that the GUI thread, which shows the row, neither measures nor copies them itself.
class LargeValues {
public:
    static constexpr unsigned long MinBytes = 1024 * 1024;
    // The large values of the result's first row; the result is left before its first row again.
    static LargeValues ofFirstRow(MYSQL_RES* result);
    // The copy of the value the library holds at `value` (its bytes up to the first NUL, as a C string
    // reads), or none when that value was not copied.
    [[nodiscard]] std::optional<QByteArray> copyOf(const char* value) const;

private:
    QList<std::pair<const char*, QByteArray>> m_values;
};

// What the cycle hands to the browser window.
class BrowserCycleView {
public:
    virtual ~BrowserCycleView() = default;
    // The cycle's one message (plain message box); the cycle waits until it is closed.
    virtual void cycleMessage(const QByteArray& text) = 0;
    // The row count as the server wrote it.
    virtual void showRowCount(const QByteArray& text) = 0;
    // The stored record result and the copies of its first row's large values, valid only during the call.
    // May throw; the cycle still releases and closes.
    virtual void showRecordResult(MYSQL_RES* result, const LargeValues& large) = 0;
};

// Hands each call of a cycle that runs on an action's worker to the view on the GUI thread, and waits for it.
// The message of a stopped cycle is kept instead, for the window to show once the connection is closed.
class CycleViewOnGui : public BrowserCycleView {
public:
    explicit CycleViewOnGui(BrowserCycleView& view) : m_view(view) {}
    void cycleMessage(const QByteArray& text) override;
    void showRowCount(const QByteArray& text) override;
    void showRecordResult(MYSQL_RES* result, const LargeValues& large) override;

    QByteArray lateMessage;

private:
    BrowserCycleView& m_view;
};

// One query cycle: connect with the profile, select the database, run the first statement (skipped when 3
// bytes or shorter), count the rows of table user into RecordCount, run the record statement and hand its
// result to the view; release and close exactly once on every way out. At most one message per cycle.
void runBrowserCycle(const BrowserProfile& profile, const SqlStatement& first, const QByteArray& recordStatement,
                     BrowserCycleView& view);

// The statement with every value escaped on the connection and single-quoted.
[[nodiscard]] QByteArray buildStatement(MYSQL* connection, const SqlStatement& statement);
