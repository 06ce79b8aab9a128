#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CFormChart;
class QLabel;
class QLayout;
class QVBoxLayout;

// The Charts page's column of per-device value labels: each device's (each array member's) total signal
// power, as the chart model reports it. The labels are children of the widget. GUI thread.
//
// A value comes with every spectrum of every device. A label's new text with the lines of the one before
// it, each as wide as the label shows unwrapped, takes the place the label has: the column and the page
// around it are not laid out again (which, word-wrapped text measured label by label up to the scroll
// area, costs the GUI thread more than drawing a plot).
class TARN2APP_EXPORT CDevValuesWidget : public QWidget
{
    Q_OBJECT
public:
    CDevValuesWidget(QWidget *parent, CFormChart *form);

    void refill();
    void clearPanel();
    void addDeviceLabel(const HylDeviceId &devId, QLayout *layout);
    // Labels without a value, for display modes that show no spectrum levels.
    void resetValues();

    const QList<HylDeviceId> &devIds() const { return m_devIds; }
    const QList<QLabel *> &labels() const { return m_buttons; }

public slots:
    void setDeviceValue(HylDeviceId devId, double value);

private:
    class ColumnLayout;
    // Whether text takes no other place in label than the label's text now takes.
    bool samePlace(const QLabel *label, const QString &text);

    ColumnLayout *m_layout = nullptr; // owned by the widget
    // The widest line of the text last measured for a label, in the font it was measured in: that text
    // is the label's own at the next value, whose check then measures only the new text.
    struct Measured
    {
        QString text;
        QFont font;
        int widest = 0;
    };
    QHash<const QLabel *, Measured> m_measured;
    QList<HylDeviceId> m_devIds;
    QList<QLabel *> m_buttons;
    CFormChart *m_form = nullptr; // not owned
};
