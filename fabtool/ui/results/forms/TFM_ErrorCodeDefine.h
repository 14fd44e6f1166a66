#pragma once
// The error-code reference form: one of the three code lists at a time, 256 rows each.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace fabtool {

enum class ErrorCodeList;

class TFM_ErrorCodeDefine : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ErrorCodeDefine(QWidget* parent = nullptr);

    QLabel* Image_ErrorCodeDefine;
    QLineEdit* Edit_ErrorCodeClass;
    QTreeWidget* ListView_ErrorCodeDefine;
    QPushButton* Button_ShowMajorErrorCode;
    QPushButton* Button_ShowSubErrorCode;
    QPushButton* Button_ShowDLLAPI;

    void Button_ShowMajorErrorCodeClick();
    void Button_ShowSubErrorCodeClick();
    void Button_ShowDLLAPIClick();

private:
    void ErrorCodeDefineFormUIClear();
    void ShowList(ErrorCodeList list);
};

}  // namespace fabtool
