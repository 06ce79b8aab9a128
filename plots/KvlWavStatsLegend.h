#pragma once

#include <QList>
#include <QWidget>

#include "kvlplots_export.h"
#include "plots/KvlWavStatsPlot.h"

class QLabel;
class QVBoxLayout;

// Read-out panel of a wave-statistics plot: one line per curve, "title: value" with the newest level
// in fixed notation with two decimals, in the curve's colour, on black. Read-only (its
// lines take no clicks). Accessible name "readoutPanel" for the style sheets. GUI thread only.
class KVLPLOTS_EXPORT KvlWavStatsLegend : public QWidget
{
    Q_OBJECT
public:
    explicit KvlWavStatsLegend(QWidget *parent = nullptr);

    // The text of one line.
    static QString itemText(const KvlLegendData &data);
    QList<QLabel *> labels() const { return m_labels; }

public slots:
    // Shows the data, one line per entry in order; lines are added or removed to match.
    void updateLegend(const QList<KvlLegendData> &data);

private:
    QVBoxLayout *m_layout;
    QList<QLabel *> m_labels;
};
