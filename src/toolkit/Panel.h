#pragma once

#include <QFrame>

// A raised panel with a caption drawn in its centre; controls placed on it (an image view) cover the
// caption where they draw, so it shows through where they are transparent.
class Panel final : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

    [[nodiscard]] const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};
