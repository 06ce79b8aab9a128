/*
 * Keeps a column of labels in step with the list handed to updateLegend. Labels are reused by
 * position, so only a change in the number of entries creates or deletes widgets.
 */
#include "plots/KvlWavStatsLegend.h"

#include <QLabel>
#include <QVBoxLayout>

KvlWavStatsLegend::KvlWavStatsLegend(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setAccessibleName(QStringLiteral("readoutPanel"));
    // The curves' colours (white, yellow, green, cyan) read on black in either colour theme, as on the
    // plots' data area.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(2);
}

QString KvlWavStatsLegend::itemText(const KvlLegendData &data)
{
    // The value is padded to at least six characters: 3.5 becomes "  3.50" and 123.456 becomes
    // "123.46".
    return QStringLiteral("%1: %2").arg(data.title).arg(data.value, 6, 'f', 2);
}

void KvlWavStatsLegend::updateLegend(const QList<KvlLegendData> &data)
{
    // Deleting a label also takes it out of the layout.
    while (m_labels.size() > data.size())
        delete m_labels.takeLast();
    while (m_labels.size() < data.size()) {
        auto *label = new QLabel(this);
        // A title that contains markup is shown literally.
        label->setTextFormat(Qt::PlainText);
        m_layout->addWidget(label);
        m_labels.append(label);
    }
    for (qsizetype i = 0; i < data.size(); ++i) {
        QLabel *label = m_labels[i];
        label->setText(itemText(data[i]));
        QPalette colours = label->palette();
        // An entry without a valid colour leaves the label in the colour it had.
        if (data[i].colour.isValid())
            colours.setColor(QPalette::WindowText, data[i].colour);
        label->setPalette(colours);
    }
}
