#pragma once
// A widget made with its design name as objectName, so tests and style sheets find it by name.
#include <QString>
#include <QWidget>

#include <utility>

namespace fabtool::ui {

template <class W, class... Args>
W* Named(QWidget* parent, const QString& name, Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    return widget;
}

}  // namespace fabtool::ui
