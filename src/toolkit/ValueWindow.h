#pragma once

#include "core/picture/Picture.h"
#include "core/picture/ValuePicture.h"
#include "core/table/FlatTable.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormBase.h"

#include <QByteArray>

#include <atomic>
#include <memory>

class HexLines;
class ImageView;
class Memo;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

// One value of a result shown whole, beside the grid (not modal): a text with its line breaks, a JSON
// document laid out, bytes as a hex dump beside them, or a picture (raw JPEG, PNG, GIF or WebP bytes, or
// their Base64 text) drawn as the browser draws it, its embedded preview first and its decode on a thread of
// its own. "Сохранить…" writes the value's bytes to a file as they are.
class ValueWindow final : public FormBase {
    Q_OBJECT
public:
    enum class View { Null, Text, Json, Hex, Picture };
    // Longer JSON shows as its text: laying it out would hold the window.
    static constexpr qsizetype JsonLayoutBytes = 4 << 20;

    explicit ValueWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~ValueWindow() override;

    // Shows the value (a copy of its bytes) of the named column; kind says whether it holds bytes.
    void setValue(const QByteArray& name, const QByteArray& value, bool null, ColumnKind kind);

    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] const QByteArray& value() const { return m_value; }
    // The text the memo shows (text and JSON), the hex dump's line, the picture view.
    [[nodiscard]] Memo* memo() const { return m_memo; }
    [[nodiscard]] QListView* hexView() const { return m_hex; }
    [[nodiscard]] ImageView* imageView() const { return m_image; }
    [[nodiscard]] QLabel* infoLabel() const { return m_info; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }

    // The value's bytes into a file the user names; a failure is told in a message box.
    void saveValue();

private:
    void showBytes();
    void showPicture(const ValuePicture& picture);
    void stopDecode();

    Dialogs& m_dialogs;
    QByteArray m_value;
    bool m_null = false;
    View m_view = View::Null;
    QLabel* m_info;
    QStackedWidget* m_pages;
    Memo* m_memo;
    QListView* m_hex;
    HexLines* m_lines;
    ImageView* m_image;
    QPushButton* m_save;
    // Set when the picture being decoded is no longer wanted (another value, the window gone).
    std::shared_ptr<std::atomic<bool>> m_stop;
};

// The byte count as the info line gives it ("12 байт").
[[nodiscard]] QString byteCountText(qsizetype bytes);
