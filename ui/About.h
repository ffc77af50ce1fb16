// The about box with the tool's name and its product version, and the reader of
// the embedded version block.
#pragma once

#include <QByteArray>
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace vx5 {

// ProductVersion of the Japanese (0411, code page 03a4) string table of the
// embedded version block; empty when the block or that entry is missing.
QString GetProductVersion();
// The same lookup in a given version block.
QString ProductVersionFromBlock(const QByteArray& block);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

private:
    void FormCreate();
    void FitToTexts();
};

} // namespace vx5
