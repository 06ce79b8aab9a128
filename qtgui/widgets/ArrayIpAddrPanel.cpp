/*
 * Keeps the edited plan in m_arrHostInfo and the channel rows in m_addrModel, and the accessors
 * read from these two, not from the edit fields. A finished edit clears the error line and then
 * writes its field into the plan. The first octet and the mask go through m_fields, which can
 * refuse them, and the refusal is shown as an error. setArrHostInfo works the other way, replacing
 * the plan and then showing it.
 */
#include "qtgui/widgets/ArrayIpAddrPanel.h"

#include <QHeaderView>

#include "ui_arrayipaddrpanel.h"

#include "qtcommon/logging/KvlLogCategories.h"

ArrayIpAddrPanel::ArrayIpAddrPanel(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ArrayIpAddrPanel)
{
    m_ui->setupUi(this);
    // These pointers exist only once setupUi has run.
    m_fields = {m_ui->ipeIpAddr,        m_ui->ipeSubnet,    m_ui->ipeGateway, m_ui->ipeDnsServer,
                m_ui->cbGatewayEnabled, m_ui->cbDnsEnabled, m_ui->lblGateway, m_ui->lblDns};
    // The DNS row stays hidden; its box and value still take part in the plan.
    m_ui->lblDns->hide();
    m_ui->ipeDnsServer->hide();
    m_ui->cbDnsEnabled->hide();
    QPalette palette = m_ui->lblErrorDisplay->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::red);
    m_ui->lblErrorDisplay->setPalette(palette);
    m_ui->lblErrorDisplay->clear();

    QTableView *table = m_ui->lvChanAddrs;
    table->setModel(&m_addrModel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(m_ui->ipeIpAddr, &KvlIpEdit::octetEdited, this, [this](KvlIpOctet octet) {
        // While the user types, only the first octet is checked; the whole address is taken when
        // editing finishes.
        if (octet != KvlIpOctetFirst)
            return;
        clearError();
        if (!m_fields.takeFirstOctet(m_arrHostInfo))
            setError(KvlHostFields::firstOctetError());
    });
    connect(m_ui->ipeIpAddr, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        m_arrHostInfo.setIpAddress(m_ui->ipeIpAddr->ipAddress());
        KVL_DEBUG("gui") << "Address entered: " << m_arrHostInfo.ipAddress().toString();
    });
    connect(m_ui->ipeGateway, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        m_arrHostInfo.setGateway(m_ui->ipeGateway->ipAddress());
    });
    connect(m_ui->ipeDnsServer, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        m_arrHostInfo.setDns(m_ui->ipeDnsServer->ipAddress());
    });
    connect(m_ui->ipeSubnet, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        if (!m_fields.takeSubnet(m_arrHostInfo))
            setError(KvlHostFields::maskError());
    });
    // clicked fires for the user's clicks but not for setChecked, so a box set from code does not
    // switch the plan.
    connect(m_ui->cbGatewayEnabled, &QCheckBox::clicked, this,
            [this] { m_fields.switchGateway(m_arrHostInfo); });
    connect(m_ui->cbDnsEnabled, &QCheckBox::clicked, this, [this] { m_fields.switchDns(m_arrHostInfo); });
    connect(m_ui->btnAddAddr, &QPushButton::clicked, this, &ArrayIpAddrPanel::addAddress);
    connect(m_ui->btnRemoveAddr, &QPushButton::clicked, this, &ArrayIpAddrPanel::removeAddress);
    connect(m_ui->btnAuto, &QPushButton::clicked, this, &ArrayIpAddrPanel::autoConfig);
}

ArrayIpAddrPanel::~ArrayIpAddrPanel()
{
    // Must come before m_ui is deleted. The child widgets live longer than this body and the
    // members: QWidget's destructor deletes them, while delete m_ui frees only the struct that
    // points to them.
    m_fields.disconnectFrom(this);
    delete m_ui;
}

void ArrayIpAddrPanel::setArrHostInfo(const KvlNetHostInfo &info)
{
    m_arrHostInfo = info;
    m_fields.show(info);
}

bool ArrayIpAddrPanel::isGatewayEnabled() const
{
    return m_ui->cbGatewayEnabled->isChecked();
}

bool ArrayIpAddrPanel::isDnsEnabled() const
{
    return m_ui->cbDnsEnabled->isChecked();
}

void ArrayIpAddrPanel::setError(const QString &text)
{
    m_ui->lblErrorDisplay->setText(text);
    m_ui->lblErrorDisplay->show();
}

void ArrayIpAddrPanel::clearError()
{
    m_ui->lblErrorDisplay->clear();
}

void ArrayIpAddrPanel::autoConfig()
{
    KvlNetHostInfo info;
    info.setIpAddress(KvlIpAddr("192.168.101.10"));
    info.setSubnet(KvlIpAddr("255.255.255.0"));
    setArrHostInfo(info);
    std::vector<uint32_t> channels;
    for (uint32_t last = 11; last <= 14; ++last)
        channels.push_back(0xC0A86500u | last);
    m_addrModel.setAddrList(channels);
}

void ArrayIpAddrPanel::addAddress()
{
    // The old row count is the new row's number: with four channels the row goes in at 4. The
    // insertion must come first, since the cell has no valid index until then.
    const int row = m_addrModel.rowCount();
    m_addrModel.insertRows(row, 1);
    QTableView *table = m_ui->lvChanAddrs;
    table->scrollToBottom();
    table->setFocus(Qt::OtherFocusReason);
    const QModelIndex cell = m_addrModel.index(row, 1);
    table->setCurrentIndex(cell);
    table->edit(cell);
}

void ArrayIpAddrPanel::removeAddress()
{
    QItemSelectionModel *selection = m_ui->lvChanAddrs->selectionModel();
    // A current cell can exist without a selection, so both are checked. Only the current cell's
    // row is removed, even when several are selected.
    if (!selection->hasSelection()) {
        KVL_DEBUG("gui") << "No Selection";
        return;
    }
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid()) {
        KVL_DEBUG("gui") << "Can't remove Selection";
        return;
    }
    m_addrModel.removeRows(current.row(), 1);
}
