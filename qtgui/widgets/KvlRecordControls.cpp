/*
 * Builds the panel's children from its generated form and deletes that form object again.
 */
#include "qtgui/widgets/KvlRecordControls.h"

#include "ui_kvlrecordcontrols.h"

KvlRecordControls::KvlRecordControls(QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::KvlRecordControls)
{
    m_ui->setupUi(this);
}

KvlRecordControls::~KvlRecordControls()
{
    delete m_ui;
}
