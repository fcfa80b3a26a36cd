/*
 * Shows one value on one of four stacked pages and saves its original bytes on request. setValue
 * stops any running decode, stores the value, then picks the page by testing for null, picture,
 * binary, JSON and plain text in that order. Hex lines are built on demand by a list model, while
 * a picture is decoded and rendered on a worker thread that posts its result back to the GUI
 * thread. Each decode has its own stop flag, shared by window and worker, so a result for a
 * replaced value is dropped. A picture that cannot be read ends up on the hex page.
 */
#include "toolkit/ValueWindow.h"

#include "core/SafeFile.h"
#include "core/WorkerAction.h"
#include "core/picture/PicturePreview.h"
#include "core/picture/ValuePicture.h"
#include "toolkit/ImageView.h"
#include "toolkit/memo/Memo.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

// Sixteen bytes a line: offset, hex digits, and the bytes as Latin-1 where printable. A line is made when it
// is shown, so a megabyte costs nothing until scrolled to.
class HexLines final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setBytes(QByteArray bytes) {
        // The bytes may change only between begin and end of the reset, because the row count
        // follows from them and an attached view must drop its old rows.
        beginResetModel();
        m_bytes = std::move(bytes);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Rounds up so a partial last line gets a row: 33 bytes give (33 + 15) / 16 = 3 rows, and
        // no bytes give none. A valid parent has no children, as the list is flat.
        return parent.isValid() ? 0 : static_cast<int>(std::min<qsizetype>((m_bytes.size() + 15) / 16, INT_MAX));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return line(index.row());
    }
    QString line(int row) const {
        static constexpr char Digits[] = "0123456789ABCDEF";
        // With 20 bytes, row 1 starts at 16 and has count 4. Its offset reads 00000010, and the
        // other twelve places are filled with blanks.
        const qsizetype at = qsizetype(row) * 16;
        const qsizetype count = std::min<qsizetype>(16, m_bytes.size() - at);
        QString text = QStringLiteral("%1  ").arg(at, 8, 16, QLatin1Char('0')).toUpper();
        // Runs over all 16 places even on a short line, so the character column starts at the same
        // position on every line.
        for (qsizetype i = 0; i < 16; ++i) {
            if (i < count) {
                const auto c = static_cast<unsigned char>(m_bytes[at + i]);
                text += QLatin1Char(Digits[c >> 4]);
                text += QLatin1Char(Digits[c & 15]);
            } else {
                text += QLatin1String("  ");
            }
            text += i == 7 ? QLatin1String("  ") : QLatin1String(" ");
        }
        text += QLatin1Char(' ');
        for (qsizetype i = 0; i < count; ++i) {
            const auto c = static_cast<unsigned char>(m_bytes[at + i]);
            text += c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'.');
        }
        return text;
    }

private:
    QByteArray m_bytes;
};

QString byteCountText(qsizetype bytes) {
    return QStringLiteral("%1 байт").arg(bytes);
}

ValueWindow::ValueWindow(Dialogs& dialogs, QWidget* parent)
    : FormBase(parent), m_dialogs(dialogs), m_info(new QLabel(this)), m_pages(new QStackedWidget(this)),
      m_memo(new Memo(m_pages)), m_hex(new QListView(m_pages)), m_lines(new HexLines(m_hex)),
      m_image(new ImageView(m_pages)), m_save(new QPushButton(QStringLiteral("Сохранить…"), this)) {
    setObjectName(QStringLiteral("frmValue"));
    setWindowTitle(QStringLiteral("Значение"));
    m_memo->setReadOnly(true);
    m_hex->setModel(m_lines);
    m_hex->setUniformItemSizes(true);
    m_hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_image->setCenter(true);
    auto* nullPage = new QLabel(QStringLiteral("NULL"), m_pages);
    nullPage->setAlignment(Qt::AlignCenter);
    // The order of these calls sets the page numbers setValue and showBytes switch to: 0 NULL, 1
    // memo, 2 hex, 3 picture. A new page belongs at the end.
    m_pages->addWidget(nullPage);
    m_pages->addWidget(m_memo);
    m_pages->addWidget(m_hex);
    m_pages->addWidget(m_image);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_info, 1);
    bottom->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);
    resize(640, 480);
    setBorder(Border::Sizeable);
    connect(m_save, &QPushButton::clicked, this, &ValueWindow::saveValue);
}

ValueWindow::~ValueWindow() {
    // The worker is told to stop but not waited for; it holds its own copies of what it needs.
    stopDecode();
}

void ValueWindow::stopDecode() {
    if (m_stop)
        m_stop->store(true);
    // Drops only the window's share. The worker's copy of the pointer keeps the flag alive for as
    // long as it still checks it.
    m_stop.reset();
}

void ValueWindow::setValue(const QByteArray& name, const QByteArray& value, bool null, ColumnKind kind) {
    // Must come before the new value is shown, otherwise a result already queued for the old
    // picture would replace it.
    stopDecode();
    m_image->clear();
    m_value = value;
    m_null = null;
    m_save->setEnabled(!null);
    setWindowTitle(QStringLiteral("Значение: ") + QString::fromUtf8(name));
    if (null) {
        m_view = View::Null;
        m_info->setText(QStringLiteral("NULL"));
        m_pages->setCurrentIndex(0);
        return;
    }
    const QString size = byteCountText(value.size());
    // Tested before the column kind, so a picture is found in text and binary columns alike. One
    // without a reader format falls through to the tests below.
    if (const std::optional<ValuePicture> picture = pictureInValue(value);
        picture && !picture->readerFormat.isEmpty()) {
        m_view = View::Picture;
        m_info->setText(QStringLiteral("Изображение %1%2, %3")
                            .arg(QString::fromLatin1(picture->readerFormat.toUpper()),
                                 picture->fromText ? QStringLiteral(" в тексте Base64") : QString(), size));
        m_pages->setCurrentIndex(3);
        showPicture(*picture);
        return;
    }
    if (kind == ColumnKind::Binary || !value.isValidUtf8()) {
        showBytes();
        return;
    }
    const QByteArray trimmed = value.trimmed();
    // Looking at the first character spares most texts a parse: a bare 12 stays text. The limit
    // counts the whole value, surrounding blanks included.
    if ((trimmed.startsWith('{') || trimmed.startsWith('[')) && value.size() <= JsonLayoutBytes) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(value, &error);
        if (error.error == QJsonParseError::NoError) {
            m_view = View::Json;
            m_info->setText(QStringLiteral("JSON, ") + size);
            // Only the memo gets the indented form; m_value keeps the original bytes, and those
            // are what saveValue writes.
            m_memo->setPlainText(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
            m_pages->setCurrentIndex(1);
            return;
        }
    }
    m_view = View::Text;
    m_info->setText(QStringLiteral("Текст, ") + size);
    m_memo->setPlainText(QString::fromUtf8(value));
    m_pages->setCurrentIndex(1);
}

void ValueWindow::showBytes() {
    // Also reached from a failed decode, where it turns the view from Picture to Hex.
    m_view = View::Hex;
    m_info->setText(QStringLiteral("Двоичные данные, ") + byteCountText(m_value.size()));
    m_lines->setBytes(m_value);
    m_pages->setCurrentIndex(2);
}

void ValueWindow::showPicture(const ValuePicture& found) {
    layout()->activate(); // the view at its size before the fit is taken
    const PictureFit fit = m_image->fit();
    const QByteArray reader = found.readerFormat;
    // A photo's embedded preview at once: only its leading segments are read (decoded from the text's start).
    if (reader == "jpeg") {
        const std::optional<ViewPreview> shown =
            found.fromText ? previewFromText(QByteArrayView(m_value).sliced(found.textStart), fit)
                           : previewForView(m_value, fit);
        if (shown)
            m_image->showPreview(shown->image, shown->pictureSize);
    }
    // A fresh flag for each decode: reusing one would either cancel the new worker or revive the
    // old.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stop = stop;
    const QPointer<ValueWindow> window(this);
    // The value is captured as a copy, so the worker never touches the window's members, which may
    // change or vanish meanwhile.
    WorkerAction::startThread([value = m_value, found, reader, fit, stop, window] {
        std::optional<Picture> picture;
        QImage rendered;
        QString error;
        try {
            const QByteArray bytes = pictureBytes(value, found);
            // Only the JPEG call receives the flag; other formats are decoded to the end before it
            // is looked at.
            picture = reader == "jpeg" ? Picture::fromJpegDataUnlessStopped(bytes, fit, *stop)
                                       : std::optional<Picture>(Picture::fromData(bytes, reader, fit));
            if (picture && !stop->load())
                rendered = picture->render(fit);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (stop->load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [window, stop, picture, rendered, error] {
                // Checked again on the GUI thread, since the value may have changed or the window
                // closed while this call was queued.
                if (!window || stop->load())
                    return;
                // The error counts too: if render throws, picture is already set but there is no
                // image to show.
                if (picture && error.isEmpty()) {
                    window->m_image->setPicture(*picture, rendered);
                    return;
                }
                // Bytes that only look like a picture: shown as they are, and why.
                window->showBytes();
                // Appends to the text showBytes has just set, so it has to follow that call.
                window->m_info->setText(window->m_info->text() +
                                        QStringLiteral(" (изображение не читается: %1)").arg(error));
            },
            Qt::QueuedConnection);
    });
}

void ValueWindow::saveValue() {
    if (m_null)
        return;
    const std::optional<QString> name =
        m_dialogs.saveFileName(this, {QStringLiteral("Сохранить значение"), QStringLiteral("."),
                                      QStringLiteral("Все файлы (*)"), false, true});
    if (!name)
        return;
    QString failure;
    if (isSpecialFile(*name)) {
        failure = notRegularFileText();
    } else {
        keepFileSizeLimitAnError();
        QSaveFile file(*name);
        // Without the fallback, open fails when no temporary file can be made, instead of writing
        // straight over an existing file. The target is replaced only by a successful commit.
        file.setDirectWriteFallback(false);
        if (!file.open(QIODevice::WriteOnly))
            failure = file.errorString();
        else if (file.write(m_value) != m_value.size() || !file.commit())
            failure = file.errorString();
    }
    if (!failure.isEmpty())
        m_dialogs.messageDlg(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось записать файл \"%1\": %2").arg(*name, failure),
                             MessageIcon::Error);
}
