#pragma once

#include <QByteArray>

#include <mysql.h>

// Scope-bound owners for one server action: whatever way the action ends (early return, exception), the
// stored result is released and the connection closed exactly once, result first.

// Owns the record set up by mysql_init. A failed connect still leaves memory in the record, so it is
// released with mysql_close too; callers read the error text before the owner goes out of scope.
class ClientSession {
public:
    // Runs mysql_init on the record and mysql_real_connect with the shared texts, port 0, socket null,
    // client flags 0. connection() is the record on success, null on failure.
    explicit ClientSession(MYSQL* record);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    [[nodiscard]] MYSQL* connection() const { return m_connection; }
    // The library's latest error text on the record; null counts as empty.
    [[nodiscard]] QByteArray errorText() const;

private:
    MYSQL* m_record;
    MYSQL* m_connection = nullptr;
};

// Owns one stored result. reset() releases the held result (if any) before taking the next.
class StoredResult {
public:
    StoredResult() = default;
    explicit StoredResult(MYSQL_RES* result) : m_result(result) {}
    ~StoredResult() { reset(); }
    StoredResult(const StoredResult&) = delete;
    StoredResult& operator=(const StoredResult&) = delete;

    void reset(MYSQL_RES* result = nullptr);
    [[nodiscard]] MYSQL_RES* get() const { return m_result; }
    explicit operator bool() const { return m_result != nullptr; }

private:
    MYSQL_RES* m_result = nullptr;
};

// A text the library returned, with null counted as empty.
[[nodiscard]] QByteArray libraryText(const char* text);
