#pragma once

#include <QFrame>

#include "kvlqtgui_export.h"

namespace Ui {
class KvlRecordControls;
}

// A compact panel for recording on the computer: the elapsed / total time read-out, record and stop
// buttons and the name of the file being written. It carries no behaviour: whoever embeds it reaches
// the children by their object names ("label", "toolButton", "toolButton_2", "label_3"), connects
// the buttons and writes the read-out and the file name. GUI thread only.
class KVLQTGUI_EXPORT KvlRecordControls : public QFrame
{
    Q_OBJECT

public:
    explicit KvlRecordControls(QWidget *parent = nullptr);
    ~KvlRecordControls() override;

private:
    Ui::KvlRecordControls *m_ui;
};
