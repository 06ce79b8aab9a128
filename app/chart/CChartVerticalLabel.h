#pragma once

#include <map>

#include <QColor>
#include <QLabel>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

// Device caption of a plot container: the text in bold, turned by 90° (reading downwards) when the label
// stands beside its plot. For a spectrum plot drawing several devices it paints each device's serial
// number on a box of that device's curve colour, in device order, 5 px apart, the run centred by the width
// of the boxes. What is longer than the label is drawn in a smaller font (down to 6 px), then a caption is
// shortened with an ellipsis: never cut at its ends. Size hints are the ordinary ones turned. GUI thread
// only.
class TARN2APP_EXPORT CChartVerticalLabel : public QLabel
{
public:
    CChartVerticalLabel(const QString &text, QWidget *parent, bool vertical);

    // Curve colour of each device of a multi-device spectrum plot; filled by the plot grid.
    std::map<HylDeviceId, QColor> &devColors() { return m_devColors; }
    const std::map<HylDeviceId, QColor> &devColors() const { return m_devColors; }
    bool isVertical() const { return m_vertical; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::map<HylDeviceId, QColor> m_devColors;
    bool m_vertical;
};
