#pragma once

#include <QDialog>

// The common base of the program's windows: a top-level window that can be shown without blocking, shown
// modally (returning when it closes) or hidden; closing it hides it. Unlike a plain QDialog it neither closes
// on Escape nor turns Enter into a click of a default button.
class FormBase : public QDialog {
    Q_OBJECT
public:
    enum class Border { Sizeable, Single };
    explicit FormBase(QWidget* parent = nullptr);

    // Shows the window without blocking; a window that is already visible is only brought to the front.
    void showNonModal();
    // Shows the window modally; returns its modal result when it closes.
    int showModal();

signals:
    // Each time the window goes from hidden to shown, before it appears; not when the window system merely
    // maps, re-exposes or restores it, and not when showNonModal() only brings it to the front.
    void formShow();

protected:
    // Title-bar buttons and whether the user can resize: call after the layout set the client size.
    void setBorder(Border border);
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
