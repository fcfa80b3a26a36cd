#pragma once

class QWidget;

namespace FormApplication {

// The main form: closing it ends the event loop, also while other windows of the program are open.
void setMainForm(QWidget* form);
// The main form set last, or null once it is gone.
[[nodiscard]] QWidget* mainForm();
// Moves a top-level window to the centre of the screen it is on.
void centerOnScreen(QWidget* form);

} // namespace FormApplication
