#pragma once

#include "toolkit/PictureTransfer.h"

#include <QObject>

#include <functional>

class QAction;
class QWidget;

// What desktop users expect of a picture on screen, added to an area (a panel and the image view on it)
// without changing its look: dropping a file or a picture on it, Copy and Paste keys while the focus is in
// it (a click gives it the focus), the same two in its context menu, and a tooltip made when it is asked
// for. The window says what each one does.
class PictureArea final : public QObject {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* area);

    std::function<bool()> hasPicture;
    std::function<void()> copy;
    // A picture dropped or pasted; called from the event loop, never inside the drop itself, so that the
    // handler may show message boxes.
    std::function<void(const OfferedPicture&)> take;
    std::function<QString()> toolTip;

    [[nodiscard]] QAction* copyAction() const { return m_copy; }
    [[nodiscard]] QAction* pasteAction() const { return m_paste; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paste();
    void takeLater(const OfferedPicture& offer);

    QWidget* m_area;
    QAction* m_copy;
    QAction* m_paste;
};
