// Answering modal dialogs from a test: the dialog's own event loop runs the answer.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace vx5::test {

// The watch for one modal dialog; it ends with this object. Keep it in the test's
// scope: a dialog that never opens then leaves no timer behind that would run the
// answer later, in another test, against locals that are gone.
class ModalAnswer {
public:
    ModalAnswer() = default;
    explicit ModalAnswer(std::unique_ptr<QTimer> timer) : timer_(std::move(timer)) {}

private:
    std::unique_ptr<QTimer> timer_;
};

// Runs action on the next modal dialog of type T once it is open, while the
// returned watch lives.
template <typename T>
[[nodiscard]] ModalAnswer OnNextModal(std::function<void(T*)> action)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t, action = std::move(action)] {
        if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            t->stop();
            action(dlg);
        }
    });
    timer->start();
    return ModalAnswer(std::move(timer));
}

} // namespace vx5::test
