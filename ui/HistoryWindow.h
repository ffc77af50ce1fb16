// The history view: every update and check this PC ran, newest first, filtered
// by gateway, outcome and date; a run's log, the CSV, the folder and its size.
#pragma once

#include <QList>
#include <QWidget>

#include "history/History.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vx5 {

class TLogViewer;

class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    // Column order of the table.
    enum Column { ColTime, ColProgram, ColCommand, ColGateway, ColVerdict, ColStage, ColRomBefore, ColRomAfter,
                  ColImage, ColCrc, ColSpeed, ColSeconds, ColLog, ColumnCount };

    explicit THistoryWindow(History history, QWidget* owner = nullptr);

    // Reads the file again and shows what the filters let through.
    void Reload();
    // The filters as the controls set them: an empty gateway or verdict, or an
    // invalid date, lets everything through.
    void SetGatewayFilter(const QString& gateway);
    void SetVerdictFilter(const QString& verdict);
    void SetDateRange(const QDate& from, const QDate& to);
    HistoryFilter Filter() const;

    const QList<HistoryRecord>& Shown() const { return shown_; }
    // The log of the row in a viewer of its own; nullptr when no row is chosen.
    TLogViewer* OpenLog(int row);
    bool ExportCsv(const QString& path) const;
    QString SummaryText() const;
    const History& history() const { return history_; }

    QComboBox* GatewayBox;
    QComboBox* VerdictBox;
    QCheckBox* FromCheck;
    QDateEdit* FromDate;
    QCheckBox* ToCheck;
    QDateEdit* ToDate;
    QTableWidget* Table;
    QLabel* Summary;
    QPushButton* OpenLogBtn;
    QPushButton* ExportBtn;
    QPushButton* FolderBtn;
    QPushButton* ReloadBtn;
    QPushButton* CloseBtn;

    // Handlers
    void OpenLogBtnClick();
    void ExportBtnClick();
    void FolderBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FillGateways();
    void ShowRecords();

    History history_;
    QList<HistoryRecord> all_;
    QList<HistoryRecord> shown_;
    int skipped_ = 0;
    bool filling_ = false;
};

// "1.2 MB", "340 KB": a folder's size for people.
QString SizeText(qint64 bytes);

} // namespace vx5
