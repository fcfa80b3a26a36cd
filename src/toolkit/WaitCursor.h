#pragma once

// Shows the wait cursor over every window of the program for as long as it lives: one around each server
// action and each picture read, conversion or write. Guards nest; the cursor comes back however the scope
// ends, also by an exception.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The normal cursor for as long as it lives, while a wait cursor is up: around a message box or a file prompt
// that comes up in the middle of an action. Does nothing when no wait cursor is shown.
class NormalCursor {
public:
    NormalCursor();
    ~NormalCursor();
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool m_set = false;
};
