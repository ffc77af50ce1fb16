// The main window: log, status line, step title, gauge, menus and tool button;
// it owns the engine and is the operator side of everything the engine reports.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "link/Clock.h"
#include "engine/Operator.h"
#include "engine/Secrets.h"
#include "ui/SetIPAddr1.h"
#include "engine/Vx5Engine.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;

namespace vx5 {

class SoundPlayer;
class TAboutBox;
class TCGauge;
class TConfirm1Dlg;
class TGuage1Dlg;

class TVX5UpdateForm : public QMainWindow, public Operator {
    Q_OBJECT
public:
    static constexpr int kMaxLogLines = 1000;

    TVX5UpdateForm(Clock& clock, QByteArray image, Secrets secrets = Secrets::Load(), EngineOptions options = {},
                   QWidget* parent = nullptr);
    ~TVX5UpdateForm() override;

    Vx5Engine& engine() { return *Engine; }
    // What the start-up and the last update command returned, for the benchmark
    // and the tests; the window itself shows them through the Operator calls.
    const StartupResult& Startup() const { return StartupOutcome; }
    const UpdateResult& LastUpdate() const { return UpdateOutcome; }

    // Runs the start-up sequence once, then shows the window unless the start-up
    // closed it (settings cancelled).
    void StartUp();
    void SetAboutBox(TAboutBox* box);
    // Where the settings dialog takes the adapter list from; empty: the system's.
    void SetAdapterSource(AdapterSource source) { Adapters = std::move(source); }

    // For tests and the screenshot.
    TConfirm1Dlg* ResultDialog() const;
    TGuage1Dlg* WaitDialog() const;
    QString MemoText() const;
    int GaugeValue() const;
    QString StepTitle() const;
    QString StatusText() const;
    QAction* UpdateAction() const { return MnUpdate1; }
    QAction* UpdateMenuAction() const { return N2; }
    QMenu* UpdateMenu() const { return Edit1; }
    bool IsClosed() const { return Closed; }
    TSetIPAddr1Dlg* SettingsDialog() const; // while the settings are open

    // Operator
    void AddLog(const QString& text) override;
    int LogLineCount() const override;
    void ClearLog() override;
    void AppendLogLine(const QString& text) override;
    void SetStatusText(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowInfo(const QString& text) override;
    void SetStepTitle(const QString& text) override;
    void SetAddressText(const QString& text) override;
    void SetProgress(int percent) override;
    void SetMainEnabled(bool enabled) override;
    void SetUpdateCommandEnabled(bool enabled) override;
    void BringMainToFront() override;
    void AppendCaption(const QString& suffix) override;
    void CloseMainWindow() override;
    void ShowWait(const QString& caption, const QString& line, bool stayOnTop) override;
    void HideWait() override;
    void PrepareCloseWait(const QString& caption, const QString& line) override;
    void ResultCreate() override;
    void ResultSetLabel1(const QString& text) override;
    void ResultSetLabel2(const QString& text) override;
    void ResultSetVerdictStyle(bool ok) override;
    void ResultActivate() override;
    bool ResultOpenFlag() const override;
    void ResultClose() override;
    void PlaySound(Sound sound) override;
    bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) override;

    // Handlers
    void MnUpdate1Click();
    void FileExit1Execute();
    void HelpAbout1Execute();
    bool FormCloseQuery();
    void FormClose();

Q_SIGNALS:
    // The window has closed: the program ends.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void CreateWaitDialogs();
    void UpdateCommandState();

    QToolBar* ToolBar1 = nullptr;
    QAction* MnUpdate1 = nullptr;
    QLabel* STAddr = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* STTitle = nullptr;
    QFrame* Panel1 = nullptr;
    TCGauge* CGauge1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* N2 = nullptr;
    QAction* HelpAbout1 = nullptr;

    QPointer<TGuage1Dlg> WaitDlg;
    QPointer<TGuage1Dlg> Guage1Dlg;
    QPointer<TConfirm1Dlg> Confirm1Dlg;
    QPointer<TSetIPAddr1Dlg> SetIPAddr1Dlg;
    QPointer<TAboutBox> AboutBox;
    AdapterSource Adapters;
    SoundPlayer* RingSound = nullptr;
    SoundPlayer* AlarmSound = nullptr;

    std::unique_ptr<Vx5Engine> Engine;
    StartupResult StartupOutcome;
    UpdateResult UpdateOutcome;
    bool LogHoldsEmptyLine = false; // tells one empty line from an empty memo
    bool MainEnabled = true;
    bool UpdateCommandEnabled = true;
    bool StartedUp = false;
    bool Closed = false;
    bool ClosingByProgram = false;
};

} // namespace vx5
