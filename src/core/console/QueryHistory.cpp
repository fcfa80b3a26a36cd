#include "core/console/QueryHistory.h"
#include "core/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The file is a run of records, one a line:
//   RS (0x1E), the CRC-32 of the text's UTF-8 bytes in eight hex digits, a blank, the text escaped, LF.
// Escaped: '\' as "\\", LF as "\n", RS as "\s", so a record is one line and RS starts records only. A reader
// cuts the file at each RS and takes the pieces that are whole records with the right CRC: a record cut
// short (a crash, a full disk) is dropped alone, even when another program appended after it. Each byte is
// looked at a fixed number of times: reading is linear.

namespace {

constexpr char RecordStart = '\x1e';
// Bytes read from the end of the file at most: a file grown past the bounds by many programs at once is
// read from its newest part.
constexpr qint64 ReadAtMost = 2 * QueryHistory::MaxBytes + 4 * QueryHistory::MaxFileText;

constexpr std::array<quint32, 256> crcTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<quint32, 256> CrcTable = crcTable();

quint32 crc32(QByteArrayView bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = CrcTable[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The text of one record's piece (what follows its RS, up to the next RS), or nothing when it is not a whole,
// intact record. Whatever follows the record's LF in the piece is no record and is passed over.
std::optional<QByteArray> parsed(QByteArrayView piece) {
    const qsizetype end = piece.indexOf('\n');
    if (end < 9 || piece[8] != ' ')
        return std::nullopt;
    bool ok = false;
    const quint32 crc = piece.first(8).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    const QByteArrayView escaped = piece.sliced(9, end - 9);
    QByteArray text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i == escaped.size())
            return std::nullopt;
        switch (escaped[i]) {
        case '\\':
            text += '\\';
            break;
        case 'n':
            text += '\n';
            break;
        case 's':
            text += RecordStart;
            break;
        default:
            return std::nullopt;
        }
    }
    if (crc32(text) != crc)
        return std::nullopt;
    return text;
}

// The last `most` bytes of the file, or all of it.
QByteArray readTail(int fd, qint64 most) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return {};
    const qint64 size = std::min<qint64>(info.st_size, most);
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(size - done), info.st_size - size + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

// A secret may come without either word: a connection URL with a user and password (a FEDERATED table's
// CONNECTION), a replication account ("user:password") or an ODBC connection string. The address's parts
// stop at a slash, so each try ends before the next "://" starts: one linear pass.
bool mayCarrySecret(const QString& text) {
    static const QRegularExpression secret(
        QStringLiteral(R"(IDENTIFIED|PASSWORD|wsrep_sst_auth|\bPWD\s*=|://[^\s'"`@/:]*:[^\s'"`@/]*@)"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(text).hasMatch();
}

// The folder of the file and any missing above it, each private to the user when this creates it; errno
// tells why not.
bool makeFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makeFolder(folder))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString QueryHistory::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/dbconsole/history");
}

QueryHistory::QueryHistory(QString path) : m_path(std::move(path)) {}

QByteArray QueryHistory::record(const QByteArray& utf8) {
    QByteArray out;
    out.reserve(utf8.size() + 12);
    out += RecordStart;
    out += QByteArray::number(crc32(utf8), 16).rightJustified(8, '0');
    out += ' ';
    for (const char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == RecordStart)
            out += "\\s";
        else
            out += c;
    }
    out += '\n';
    return out;
}

QList<QByteArray> QueryHistory::readRecords(const QByteArray& bytes) {
    QList<QByteArray> texts;
    qsizetype at = bytes.indexOf(RecordStart);
    while (at >= 0) {
        const qsizetype next = bytes.indexOf(RecordStart, at + 1);
        const qsizetype end = next < 0 ? bytes.size() : next;
        if (auto text = parsed(QByteArrayView(bytes).sliced(at + 1, end - at - 1)))
            texts.push_back(std::move(*text));
        at = next;
    }
    return texts;
}

bool QueryHistory::writable(const QString& text) {
    return text.isValidUtf16() && text.toUtf8().size() <= MaxFileText && !mayCarrySecret(text);
}

void QueryHistory::load() {
    m_loaded = true;
    if (m_path.isEmpty())
        return;
    const OpenedFile file = openRegularFile(m_path, O_RDONLY, Links::Refuse);
    if (file.fd < 0) {
        if (file.code != ENOENT)
            cannotWrite(file.error);
        return;
    }
    const QList<QByteArray> records = readRecords(readTail(file.fd, ReadAtMost));
    ::close(file.fd);
    m_fileRecords = records.size();
    for (const QByteArray& utf8 : records) {
        QString text = QString::fromUtf8(utf8);
        if (!m_texts.isEmpty() && m_texts.last() == text)
            continue;
        m_texts.push_back(std::move(text));
        m_sizes.push_back(utf8.size());
        m_bytes += utf8.size();
    }
    keepWithinBounds();
    m_place = m_texts.size();
}

void QueryHistory::keepWithinBounds() {
    // The newest text stays, however large.
    while (m_texts.size() > MaxTexts || (m_bytes > MaxBytes && m_texts.size() > 1)) {
        m_bytes -= m_sizes.takeFirst();
        m_texts.removeFirst();
    }
}

const QList<QString>& QueryHistory::texts() {
    if (!m_loaded)
        load();
    return m_texts;
}

void QueryHistory::add(const QString& text) {
    if (!m_loaded)
        load();
    m_draft.clear();
    if (text.isEmpty() || (!m_texts.isEmpty() && m_texts.last() == text)) {
        m_place = m_texts.size();
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    m_texts.push_back(text);
    m_sizes.push_back(utf8.size());
    m_bytes += utf8.size();
    keepWithinBounds();
    m_place = m_texts.size();
    if (!m_path.isEmpty() && writable(text))
        append(utf8);
}

std::optional<QString> QueryHistory::older(const QString& shown) {
    if (!m_loaded)
        load();
    if (m_place == 0)
        return std::nullopt;
    if (m_place >= m_texts.size()) {
        m_place = m_texts.size();
        m_draft = shown;
    }
    return m_texts[--m_place];
}

std::optional<QString> QueryHistory::newer() {
    if (m_place >= m_texts.size())
        return std::nullopt;
    ++m_place;
    return m_place == m_texts.size() ? m_draft : m_texts[m_place];
}

void QueryHistory::cannotWrite(const QString& why) {
    if (m_toldCannotWrite)
        return;
    m_toldCannotWrite = true;
    m_notice = QStringLiteral("Не могу записать историю запросов в файл %1: %2. Запросы этого сеанса не "
                              "сохранятся после выхода из программы")
                   .arg(m_path, why);
}

std::optional<QString> QueryHistory::takeNotice() {
    if (m_notice.isEmpty())
        return std::nullopt;
    return std::exchange(m_notice, QString());
}

void QueryHistory::append(const QByteArray& utf8) {
    if (!makeFolder(m_path)) {
        cannotWrite(systemErrorText(errno));
        return;
    }
    keepFileSizeLimitAnError();
    // Neither file is taken through a link or as anything but a regular file, and neither open waits.
    const OpenedFile lockFile = openRegularFile(m_path + QStringLiteral(".lock"), O_RDWR | O_CREAT, Links::Refuse);
    const int lock = lockFile.fd;
    if (lock < 0) {
        cannotWrite(lockFile.error);
        return;
    }
    // Shared with other appenders; a compaction waits for it.
    if (flock(lock, LOCK_SH) == 0) {
        const OpenedFile file = openRegularFile(m_path, O_WRONLY | O_APPEND | O_CREAT, Links::Refuse);
        const int fd = file.fd;
        if (fd < 0)
            cannotWrite(file.error);
        if (fd >= 0) {
            struct stat info {};
            if (fstat(fd, &info) == 0 && (info.st_mode & 0777) != 0600)
                fchmod(fd, 0600);
            // One write: appended whole, or (disk full) cut short and skipped by readers. A second write for
            // the rest could land after another program's record.
            const QByteArray bytes = record(utf8);
            const ssize_t wrote = ::write(fd, bytes.constData(), size_t(bytes.size()));
            // A write cut short gives no reason of its own: say how far it went.
            if (wrote < 0)
                cannotWrite(systemErrorText(errno));
            else if (wrote != ssize_t(bytes.size()))
                cannotWrite(QStringLiteral("записано %1 байт из %2").arg(wrote).arg(bytes.size()));
            const qint64 size = fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
            ::close(fd);
            ++m_fileRecords; // a record cut short takes room too
            // Now and then, not at every append: the cost of compacting stays linear in what was appended.
            if (size > MaxBytes + 2 * MaxFileText || m_fileRecords > 2 * MaxTexts) {
                if (flock(lock, LOCK_EX) == 0)
                    compact(lock);
            }
        }
    }
    ::close(lock);
}

void QueryHistory::compact(int lockFd) {
    Q_UNUSED(lockFd); // held exclusively by the caller for the whole of it
    const QByteArray name = QFile::encodeName(m_path);
    const OpenedFile file = openRegularFile(m_path, O_RDONLY, Links::Refuse);
    if (file.fd < 0)
        return;
    // Read again under the lock: other programs' records are kept as well as this one's.
    const QList<QByteArray> records = readRecords(readTail(file.fd, ReadAtMost));
    ::close(file.fd);
    QList<QByteArray> kept;
    qint64 bytes = 0;
    for (qsizetype i = records.size() - 1; i >= 0 && kept.size() < MaxTexts; --i) {
        if (!kept.isEmpty() && kept.last() == records[i])
            continue;
        const QByteArray one = record(records[i]);
        if (bytes + one.size() > MaxBytes && !kept.isEmpty())
            break;
        bytes += one.size();
        kept.push_back(records[i]);
    }
    QByteArray out;
    out.reserve(bytes);
    for (qsizetype i = kept.size() - 1; i >= 0; --i)
        out += record(kept[i]);

    // Written beside the file and renamed over it: the old file stays whole until the new one is.
    // A new file of this program's own: whatever was left under the name (a file of another mode, a link
    // planted there) goes first, and one that comes back between the two steps makes the open fail.
    const QByteArray temporary = name + ".new";
    ::unlink(temporary.constData());
    const int tmp = openRegularFile(QFile::decodeName(temporary), O_WRONLY | O_CREAT | O_EXCL, Links::Refuse).fd;
    if (tmp < 0)
        return;
    const bool written = fchmod(tmp, 0600) == 0 && writeWhole(tmp, out.constData(), out.size()) && ::fsync(tmp) == 0;
    ::close(tmp);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        ::unlink(temporary.constData());
        return;
    }
    const int folder =
        ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    m_fileRecords = kept.size();
}
