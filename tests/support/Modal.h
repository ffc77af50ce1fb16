// Answering modal dialogs from a test: the dialog's own event loop runs the answer.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace vx5::test {

// Runs action on the next modal dialog of type T once it is open.
template <typename T>
void OnNextModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dlg);
        }
    });
    timer->start();
}

} // namespace vx5::test
