#pragma once

#include <QLineEdit>
#include <QSpinBox>

// A spin field for whole numbers as the design has it: the arrows move within the range, but any whole
// number may be typed; the value is the number in the text (a text that is none counts as the minimum),
// and a number beyond the range is brought into it when the field loses the focus.
class SpinEdit : public QSpinBox
{
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // The number in the text as it stands, before it is brought into the range.
    int typedValue() const;
    // The text field, whose every change the owner may follow.
    QLineEdit* editor() const { return lineEdit(); }

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};
