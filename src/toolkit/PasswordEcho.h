#pragma once

#include <QChar>

class QLineEdit;

// Masks the edit's echo with the given character; the edit's text itself stays unchanged.
void setPasswordEcho(QLineEdit* edit, QChar echo);
