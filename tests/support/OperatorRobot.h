// Plays the operator of the main window, as a person would: the connection settings
// get the loopback address and the simulator's port (with the rewrite mode ticked
// first when asked), the rewrite question is answered "rewrite", every message box
// with its first button, and each result dialog is acknowledged once its button
// becomes usable. Used by the end-to-end tests and the benchmark.
//
// Event-driven: an application event filter acts on Show and EnabledChange, and
// no timer of its own runs, so the robot costs the tool nothing while it waits.
// Every answer is deferred to the event loop, because it may open a modal dialog
// whose own loop must still reach the robot.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vx5::test {

class OperatorRobot : public QObject {
public:
    // Watches the whole application from now until it goes.
    OperatorRobot();
    ~OperatorRobot() override;

    quint16 port = 0;            // the data bridge's port for the settings
    bool rewrite = false;        // tick the rewrite mode in the first settings dialog
    bool cancelSettings = false; // cancel the settings instead

    QStringList boxes;        // the texts of the message boxes, in order
    QStringList verdicts;     // the big label of each acknowledged result dialog
    QStringList verdictLines; // its line below
    // Called the moment a verdict becomes acknowledgeable, before the click: for
    // whoever times the run.
    std::function<void(const QString& verdict)> onVerdict;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool rewriteSet_ = false;
};

} // namespace vx5::test
