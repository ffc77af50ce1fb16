#include "support/OperatorRobot.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/ConfErr1.h"
#include "ui/ConfirmDlg.h"
#include "ui/SetIPAddr1.h"

namespace vx5::test {

namespace {

// Runs answer on the next pass of whichever event loop runs then, if target is
// still there.
template <typename W, typename F>
void Later(W* target, F answer)
{
    QTimer::singleShot(0, target, [t = QPointer<W>(target), answer] {
        if (t)
            answer(t.data());
    });
}

} // namespace

OperatorRobot::OperatorRobot()
{
    qApp->installEventFilter(this);
}

OperatorRobot::~OperatorRobot()
{
    qApp->removeEventFilter(this);
}

bool OperatorRobot::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* dlg = qobject_cast<TSetIPAddr1Dlg*>(watched)) {
            Later(dlg, [this, self = QPointer<OperatorRobot>(this)](TSetIPAddr1Dlg* d) {
                if (!self)
                    return;
                if (cancelSettings) {
                    d->CancelBtn->click();
                    return;
                }
                if (rewrite && !rewriteSet_) {
                    rewriteSet_ = true;
                    QPointer<TSetIPAddr1Dlg> alive(d);
                    d->MnBtErr->click(); // the rewrite settings, modal; answered below
                    if (!alive || !self)
                        return;
                }
                const int octets[4] = {127, 0, 0, 1};
                for (int i = 0; i < 4; ++i)
                    d->OctetBox(i)->setValue(octets[i]);
                d->Ed_CPortNum->setValue(port);
                d->OKBtn->click();
            });
        } else if (auto* conf = qobject_cast<TConfErrDlg*>(watched)) {
            Later(conf, [](TConfErrDlg* c) {
                c->CBReWrite->setChecked(true);
                c->OKBtn->click();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            boxes << box->text();
            Later(box, [](QMessageBox* b) {
                if (!b->buttons().isEmpty())
                    b->buttons().constFirst()->click();
                else
                    b->accept();
            });
        }
    } else if (event->type() == QEvent::EnabledChange) {
        // The result dialog is disabled while it shows progress; its button comes on
        // last, once the verdict stands. OpenFlag tells an acknowledged dialog, which
        // stays up until the update's loop closes it.
        auto* button = qobject_cast<QPushButton*>(watched);
        auto* result = button ? qobject_cast<TConfirm1Dlg*>(button->window()) : nullptr;
        if (result && button == result->OKBtn && result->isEnabled() && button->isEnabled() && result->OpenFlag == 1) {
            verdicts << result->Label1->text();
            verdictLines << result->Label2->text();
            if (onVerdict)
                onVerdict(verdicts.constLast());
            Later(button, [](QPushButton* b) { b->click(); });
        }
    }
    return false;
}

} // namespace vx5::test
