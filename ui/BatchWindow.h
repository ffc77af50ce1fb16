// The batch window: a site's units at once from the desktop program. Each unit
// runs through the fleet library as its own vx5update-cli process, as in the
// command line's fleet; a row per unit shows its state live, and the run ends
// with the fleet's report beside the history.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "fleet/FleetRunner.h"
#include "fleet/Targets.h"
#include "history/History.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vx5 {

class TLogViewer;

class TBatchWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { ColEnabled, ColGateway, ColTelnet, ColState, ColProgress, ColSpeed, ColRomBefore, ColRomAfter,
                  ColTime, ColStage, ColAdvice, ColumnCount };

    // unitProgram: the vx5update-cli that runs each unit; programArgs go before
    // its subcommand (tests put a fake unit's switch there).
    TBatchWindow(History history, QString unitProgram, QStringList programArgs = {}, QWidget* owner = nullptr);
    ~TBatchWindow() override;

    // The list of units. A bad address, a port out of range or a gateway that is
    // listed already is refused with the reason (shown under the inputs).
    bool AddUnit(const QString& host, int port, int telnetPort, QString* why = nullptr);
    void RemoveRow(int row);
    void SetRowEnabled(int row, bool enabled);
    int RowCount() const { return int(rows_.size()); }
    bool ImportTargets(const QString& path, QString* why = nullptr);
    bool ExportTargets(const QString& path) const;

    // Runs every enabled row; false when nothing can run (no row, or a run is under way).
    bool Start();
    // As Ctrl+C in the command line: the first starts nothing more and lets
    // running units reach their verdict; the second asks once, then stops them at once.
    void Stop();
    void RetryFailed();      // the NG and not-found rows again
    void RerunRewrite();     // the rows left waiting in their boot loader, in rewrite mode
    // From the start until the run's report is written.
    bool Running() const { return running_; }

    QString RowState(int row) const;
    QString RowText(int row, int column) const;
    QString SummaryText() const;
    QString ReportPath() const { return reportPath_; } // of the last run; empty before one ended
    QString ReportFolder() const;
    QString RowLogPath(int row) const;
    TLogViewer* OpenLog(int row);

    // The inputs, options and commands, for the operator and for tests.
    QLineEdit* AddressEdit;
    QSpinBox* PortBox;
    QSpinBox* TelnetBox;
    QPushButton* AddBtn;
    QLabel* InputError;
    QPushButton* RemoveBtn;
    QPushButton* ImportBtn;
    QPushButton* ExportBtn;
    QSpinBox* JobsBox;
    QCheckBox* SkipCurrentCheck;
    QCheckBox* FastCheck;
    QCheckBox* CheckOnlyCheck;
    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QPushButton* RetryBtn;
    QPushButton* RewriteBtn;
    QPushButton* FolderBtn;
    QLabel* Summary;
    QProgressBar* TotalBar;
    QTableWidget* Table;

Q_SIGNALS:
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        fleet::FleetTarget target;
        bool enabled = true;
        int unit = -1;             // its index in the run under way or last run; -1: not in it
        bool needsRewrite = false; // the last run left it waiting in its boot loader
        QString outcome;           // of its last run: OK, NG, CURRENT, NOT FOUND, ...
        QString logPath;
    };

    void BuildControls();
    void AddBtnClick();
    void RemoveBtnClick();
    void ImportBtnClick();
    void ExportBtnClick();
    void FolderBtnClick();
    bool RunRows(const QList<int>& rows, bool rewrite);
    void AddRowWidgets(int row);
    void ShowRow(int row);
    void ShowSummary();
    void RunFinished();
    bool RefuseTarget(const fleet::FleetTarget& target, int skipRow, QString* why) const;
    void UpdateCommands();

    History history_;
    QString unitProgram_;
    QStringList programArgs_;
    QList<Row> rows_;
    std::unique_ptr<fleet::FleetRunner> runner_;
    bool running_ = false;
    bool checkRun_ = false;
    bool rewriteRun_ = false;
    int stops_ = 0;
    bool closeWhenDone_ = false;
    QElapsedTimer runClock_;
    QDateTime runStarted_;
    QString runFolder_;
    QString reportPath_;
    QTimer tick_;
};

} // namespace vx5
