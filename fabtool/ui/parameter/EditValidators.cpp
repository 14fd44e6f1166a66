/*
 * Checks the whole text of an edit on each change and clamps a ranged edit once editing ends. The
 * validators answer Acceptable or Invalid, not Intermediate, so Qt drops a refused change and the
 * finished signal is not held back by half-typed text.
 */
#include "EditValidators.h"

#include "RangedEdit.h"

namespace fabtool::ui::parameter {

QValidator::State RangedDecimalValidator::validate(QString& input, int&) const {
    return RangedTextAllowed(hint_.toStdString(), input.toStdString()) ? Acceptable : Invalid;
}

QValidator::State HexValidator::validate(QString& input, int&) const {
    // The input is changed in place, so the edit itself shows the upper-case text.
    input = input.toUpper();
    return IsHexText(input.toStdString()) ? Acceptable : Invalid;
}

QValidator::State DecimalDigitsValidator::validate(QString& input, int&) const {
    return IsDecimalText(input.toStdString()) ? Acceptable : Invalid;
}

void MakeRangedEdit(QLineEdit* edit, const QString& hint, int maxLength) {
    edit->setToolTip(hint);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    // The edit owns the validator, which keeps its own copy of the hint; the clamp below reads the
    // tool tip again each time.
    edit->setValidator(new RangedDecimalValidator(hint, edit));
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] {
        QString clamped = QString::fromStdString(ClampRangedText(edit->toolTip().toStdString(), edit->text().toStdString()));
        if (clamped != edit->text()) edit->setText(clamped);
    });
}

}  // namespace fabtool::ui::parameter
