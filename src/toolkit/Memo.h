#pragma once

#include <QPlainTextEdit>

// An editable memo that stays responsive when a huge unbroken line is pasted in (a statement carrying a
// picture's Base64 text). Qt lays out a long word in time that grows with the square of its length (400 KB:
// about 40 s), so such a paste switches the memo to wrapping anywhere, which is linear; once the text is
// short again it goes back to wrapping at word boundaries.
class Memo final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype LongLine = 10000;

    explicit Memo(QWidget* parent = nullptr);

    [[nodiscard]] static bool hasLongLine(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;
};
