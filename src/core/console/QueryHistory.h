#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The texts the console has run, newest last, and a place in them for going back and forth (Ctrl+Up,
// Ctrl+Down). They live on in a file of their own, written so that nothing already there is ever lost:
// - each text is one record, one line appended whole with O_APPEND in one write (RS, the CRC-32 of its UTF-8
//   bytes in hex, a blank, the text with '\', LF and RS escaped, LF), so two programs appending at once each
//   keep their own records and lose none of the other's; a reader cuts at each RS and keeps the whole records
//   with the right CRC, so one cut short by a crash or a full disk is skipped alone, in one linear pass;
// - now and then the file is compacted to the newest texts: written beside it and renamed over it, under an
//   exclusive lock that appenders take shared, so no append goes to a file being replaced.
// A text over MaxFileText bytes stays in memory only, and so does one that may carry a secret: one that names
// IDENTIFIED, PASSWORD or wsrep_sst_auth, holds an ODBC "PWD=" or a "user:password@" address (any case). A
// statement that sets a password is never written anywhere.
// The file and its lock are taken only as regular files, never through a symbolic link, and never opened in
// a way that waits; a history that cannot be written is kept in memory, and takeNotice() says so once.
class QueryHistory {
public:
    static constexpr int MaxTexts = 1000;
    static constexpr qint64 MaxBytes = qint64(16) * 1024 * 1024;
    static constexpr qint64 MaxFileText = qint64(1) * 1024 * 1024;

    // $XDG_DATA_HOME/dbconsole/history (~/.local/share/dbconsole/history when it is not set).
    [[nodiscard]] static QString defaultPath();

    // The history kept in the file (created with mode 0600 at the first text written); an empty path keeps
    // it in memory only. The file is read at the first use.
    explicit QueryHistory(QString path);

    // A text run now: remembered unless it is empty or repeats the newest one; the place goes back to the end.
    void add(const QString& text);
    // Oldest first, at most MaxTexts and MaxBytes of text.
    [[nodiscard]] const QList<QString>& texts();

    // The text before the one shown, for Ctrl+Up; shown is what the memo holds, kept as the draft when the
    // place leaves the end. Nothing when there is no older text.
    std::optional<QString> older(const QString& shown);
    // The text after the one shown, for Ctrl+Down, and after the newest the draft again. Nothing at the end.
    std::optional<QString> newer();

    // Once, after the file could not be read or written: the line for the log that says so.
    std::optional<QString> takeNotice();

    // Whether a text may go into the file: not too long, no secret, exactly representable in UTF-8.
    [[nodiscard]] static bool writable(const QString& text);
    // One record as the file holds it, and the texts of a file's bytes, whole records only, in order.
    [[nodiscard]] static QByteArray record(const QByteArray& utf8);
    [[nodiscard]] static QList<QByteArray> readRecords(const QByteArray& bytes);

private:
    void load();
    void append(const QByteArray& utf8);
    void compact(int lockFd);
    void keepWithinBounds();
    void cannotWrite(const QString& why);

    QString m_path;
    bool m_loaded = false;
    QList<QString> m_texts;
    QList<qint64> m_sizes; // UTF-8 bytes of each text
    qint64 m_bytes = 0;
    qsizetype m_place = 0; // m_texts.size(): at the draft
    QString m_draft;
    // Records in the file as far as this program knows: the ones read and the ones it appended since.
    qsizetype m_fileRecords = 0;
    bool m_toldCannotWrite = false;
    QString m_notice; // not yet taken
};
