/*
 * Lets any signed whole number be typed into the spin box: validate() accepts only an optional
 * sign and digits, and typedValue() and valueFromText() read the text as decimal, falling back to
 * the minimum when it is no number.
 */
#include "SpinEdit.h"

#include <QLineEdit>

SpinEdit::SpinEdit(QWidget* parent)
    : QSpinBox(parent)
{}

int SpinEdit::typedValue() const
{
    bool ok = false;
    const int value = cleanText().trimmed().toInt(&ok, 10);
    return ok ? value : minimum();
}

QValidator::State SpinEdit::validate(QString& input, int&) const
{
    // Digits after an optional sign; nothing else can be typed.
    QStringView digits = QStringView(input).trimmed();
    if (digits.startsWith(u'-') || digits.startsWith(u'+'))
        digits = digits.mid(1);
    for (const QChar c : digits) {
        if (!c.isDigit())
            return QValidator::Invalid;
    }
    // Empty text and a lone sign are accepted too, and read as the minimum.
    return QValidator::Acceptable;
}

int SpinEdit::valueFromText(const QString& text) const
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : minimum();
}
