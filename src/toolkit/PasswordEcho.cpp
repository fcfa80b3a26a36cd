/*
 * Masking is done by a proxy style set on this one edit, which answers two password hints itself
 * and forwards the rest.
 */
#include "toolkit/PasswordEcho.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace {

class EchoStyle final : public QProxyStyle {
public:
    explicit EchoStyle(QChar echo) : m_echo(echo) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Hints are ints, so the character goes as its UTF-16 code: '*' returns 42.
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_echo.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0; // never show the last typed character in clear
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_echo;
};

} // namespace

void setPasswordEcho(QLineEdit* edit, QChar echo) {
    auto* style = new EchoStyle(echo);
    style->setParent(edit); // lives as long as the edit
    // setStyle takes no ownership, so only the parent set above frees the style.
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}
