#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <vector>

// A read-only memo for long texts, such as the Base64 text of a picture (megabytes on one line). Qt's text
// edits lay such a line out in time that grows with the square of its length (seconds to minutes); this view
// wraps at any character in one linear pass and paints only the lines in sight. The text is kept exactly as
// given, line breaks included. Ctrl+A selects everything, Ctrl+C (or the context menu) copies it.
class TextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);

    [[nodiscard]] const QString& toPlainText() const { return m_text; }
    void setPlainText(const QString& text);
    [[nodiscard]] bool isReadOnly() const { return true; }
    [[nodiscard]] int lineCount() const { return static_cast<int>(m_lines.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Line {
        qsizetype start;
        qsizetype length;
    };
    void relayout();
    void copyAll() const;

    QString m_text;
    std::vector<Line> m_lines;
    int m_wrapWidth = -1;
    bool m_allSelected = false;
};
