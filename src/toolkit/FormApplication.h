#pragma once

class QWidget;

namespace FormApplication {

// The main form: closing it ends the event loop, also while other windows of the program are open.
void setMainForm(QWidget* form);
// The main form set last, or null once it is gone.
[[nodiscard]] QWidget* mainForm();
// Once the application exists: what Qt itself shows (file dialogs, the context menu of single-line edits,
// the buttons of message boxes) in the language of the user's locale, from the translations installed with
// Qt; Qt's own English where there are none for it. The program's own texts are not translated.
void loadQtTranslations();
// Moves a top-level window to the centre of the screen it is on.
void centerOnScreen(QWidget* form);

} // namespace FormApplication
