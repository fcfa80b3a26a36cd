#pragma once

#include "core/browser/ResultHold.h"

#include <QByteArray>
#include <QList>

#include <mysql.h>

struct BrowserProfile;

// A statement of fixed wording and values. The values are outside input: the cycle escapes each on its own
// connection and writes it as a single-quoted literal between the pieces (pieces = values + 1).
struct SqlStatement {
    QList<QByteArray> pieces;
    QList<QByteArray> values;

    static SqlStatement none() { return {}; }
};

// What the cycle hands to the browser window.
class BrowserCycleView {
public:
    virtual ~BrowserCycleView() = default;
    // The cycle's one message (plain message box); the cycle waits until it is closed.
    virtual void cycleMessage(const QByteArray& text) = 0;
    // The row count as the server wrote it.
    virtual void showRowCount(const QByteArray& text) = 0;
    // The stored record result, valid during the call and for as long as the hold is taken. May throw; the
    // cycle still releases and closes.
    virtual void showRecordResult(MYSQL_RES* result, ResultHold& hold) = 0;
};

// Hands each call of a cycle that runs on an action's worker to the view on the GUI thread, and waits for it.
// The message of a stopped cycle is kept instead, for the window to show once the connection is closed.
class CycleViewOnGui : public BrowserCycleView {
public:
    explicit CycleViewOnGui(BrowserCycleView& view) : m_view(view) {}
    void cycleMessage(const QByteArray& text) override;
    void showRowCount(const QByteArray& text) override;
    void showRecordResult(MYSQL_RES* result, ResultHold& hold) override;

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
