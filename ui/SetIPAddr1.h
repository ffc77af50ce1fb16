// The connection settings dialog: the gateway's address and port, chosen against
// the networks of the PC's own adapters.
#pragma once

#include <QDialog>
#include <QVector>
#include <functional>

#include "link/ConnParams.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vx5 {

// One local IPv4 address. Values hold the first (leftmost) octet in their top byte.
struct AdapterEntry {
    quint32 Addr = 0;
    quint32 Mask = 0;
};
using AdapterSource = std::function<QVector<AdapterEntry>()>;

// The PC's IPv4 addresses in the system's order, loopback 127.0.0.1 left out.
QVector<AdapterEntry> SystemAdapters();

class TSetIPAddr1Dlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOctetMax = 255;
    static constexpr int kPortMax = 64000;
    static constexpr int kMinDataRows = 4;

    // reWriteMode is edited in place by the rewrite settings ("再書込み設定...").
    // adapters: where the adapter list comes from; empty means the system's.
    TSetIPAddr1Dlg(QWidget* owner, const tagTCPIPPara& params, int& reWriteMode, AdapterSource adapters = {});

    const tagTCPIPPara& Params() const { return Para; }
    int SelectedRow() const { return SelectedRow_; }
    QSpinBox* OctetBox(int i) const { return Ed_CIP[i]; } // 0..3 for Ed_CIP1..Ed_CIP4
    int RGIPModeItemIndex() const;
    void SetRGIPModeItemIndex(int index); // also applies RGIPModeClick

    QGroupBox* RGIPMode;
    QGroupBox* GroupBox1;
    QSpinBox* Ed_CIP1;
    QSpinBox* Ed_CIP2;
    QSpinBox* Ed_CIP3;
    QSpinBox* Ed_CIP4;
    QSpinBox* Ed_CPortNum;
    QSpinBox* Ed_SPortNum;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label10;
    QTableWidget* StringGrid1;
    QPushButton* BtNetwork;
    QPushButton* MnBtErr;
    QGroupBox* RGRSSpeed;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void StringGrid1Click(int row); // row: grid row, 1 for the first adapter
    void RGIPModeClick();
    void OKBtnClick();
    void BtNetworkClick();
    void MnBtErrClick();
    bool FormCloseQuery();

    void done(int result) override;

private:
    void BuildControls();
    void FillAdapterList(const AdapterSource& source);
    void ShowAddress(quint32 addr);
    void SetOctetsEnabledByMask(quint32 mask);
    void StringGrid1DrawCell();

    tagTCPIPPara Para;
    int& ReWriteMode;
    QVector<AdapterEntry> AdapterList;
    int SelectedRow_ = 0;
    QSpinBox* Ed_CIP[4];
    QButtonGroup* ModeButtons;
};

} // namespace vx5
