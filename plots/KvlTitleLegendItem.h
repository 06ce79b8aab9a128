#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <qcustomplot.h>

#include "kvlplots_export.h"

// The look of a curve's title in a legend: text in a colour, optionally on a background colour, and
// optionally framed by a rounded border (radius half the text height, pen a quarter of it).
struct KVLPLOTS_EXPORT KvlPlotTitle
{
    QString text;
    QColor textColour = Qt::white;
    QColor background;   // invalid: no background
    QColor borderColour; // used when framed
    bool framed = false;

    bool operator==(const KvlPlotTitle &other) const = default;
};

// Legend entry of one plottable: its line icon, then its title drawn as KvlPlotTitle says. The title is
// plain text (a device name that looks like HTML stays as it is). Owned by its legend.
class KVLPLOTS_EXPORT KvlTitleLegendItem : public QCPAbstractLegendItem
{
    Q_OBJECT
public:
    KvlTitleLegendItem(QCPLegend *legend, QCPAbstractPlottable *plottable);

    QCPAbstractPlottable *plottable() const { return m_plottable; }
    void setTitle(const KvlPlotTitle &title) { m_title = title; }
    KvlPlotTitle title() const { return m_title; }
    // Where the title text (with its frame) is drawn, in plot pixels, after the last layout.
    QRect titleRect() const;

protected:
    void draw(QCPPainter *painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    QSize textSize() const;
    int framePadding() const;

    QPointer<QCPAbstractPlottable> m_plottable;
    KvlPlotTitle m_title;
};
