/*
 * Sets up a message box's deletion and its answer, then shows it from a zero timer, which drops
 * the call if the box has gone by then.
 */
#include "qtgui/widgets/BoxLater.h"

#include <QMessageBox>
#include <QTimer>

void showBoxLater(QMessageBox *box, QObject *context, std::function<void(int result)> answered)
{
    if (!box)
        return;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (context) {
        // A context that is the box's parent deletes it anyway, so the link is needed only for
        // another one.
        if (box->parent() != context)
            QObject::connect(context, &QObject::destroyed, box, &QObject::deleteLater);
        if (answered)
            QObject::connect(box, &QDialog::finished, context, std::move(answered));
    }
    QTimer::singleShot(0, box, [box] { box->show(); });
}
