#pragma once

#include <memory>

class Dialogs;
class TfrmMySQL5;
class TfrmUserShow;
class TfrmZapros;

// Everything that lives for the whole run goes back to its start-up value, as for a new run: the browser's
// position, count, current ID and warning flag, and the sample-query file's read-once flag.
void resetRunState();

// The icon and the other resources live in a static library: register them before the first use.
void registerResources();

// The program's three windows, created once, hidden, in this order: the console (the main window), the
// sample-query window, the browser. Creating them fills frmMySQL5, frmZapros and frmUserShow; destroying
// them clears those again.
class Forms {
public:
    explicit Forms(Dialogs& dialogs);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

private:
    std::unique_ptr<TfrmMySQL5> m_console;
    std::unique_ptr<TfrmZapros> m_zapros;
    std::unique_ptr<TfrmUserShow> m_userShow;
};
