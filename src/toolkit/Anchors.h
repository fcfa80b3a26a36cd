#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Keeps each registered control's distances to the form's edges it is anchored to when the form is resized.
// A control anchored left and right grows in width; one anchored right only moves with the right edge.
class Anchors final : public QObject {
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // Register after the form has its designed client size.
    explicit Anchors(QWidget* form);
    void set(QWidget* control, int edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* control;
        int edges;
        QRect designed;
    };
    void apply();

    QWidget* m_form;
    QSize m_designedSize;
    std::vector<Entry> m_entries;
};
