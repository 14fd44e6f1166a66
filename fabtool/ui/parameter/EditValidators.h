#pragma once
// Validators that run the ranged-edit and hex rules over the whole text an edit would hold, so
// pasted text is checked as typed text is; and the binding that clamps a ranged edit when the
// focus leaves it.
#include <QLineEdit>
#include <QValidator>

namespace fabtool::ui::parameter {

class RangedDecimalValidator : public QValidator {
public:
    RangedDecimalValidator(QString hint, QObject* parent) : QValidator(parent), hint_(std::move(hint)) {}
    State validate(QString& input, int& pos) const override;

private:
    QString hint_;
};

class HexValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;  // "a".."f" become upper case
};

class DecimalDigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The edit keeps its range in its tool tip (the hint "max,min"), admits maxLength characters,
// filters typed and pasted text, and is raised to its minimum when the focus leaves it (or on
// Enter).
void MakeRangedEdit(QLineEdit* edit, const QString& hint, int maxLength);

}  // namespace fabtool::ui::parameter
