/*
 * Builds and paints a read-out of graph values at the tracker's position. On each paint,
 * drawTracker turns that position into plot coordinates and asks trackerTextF for the text, which
 * joins the curveInfoAt results of the reported graphs. curveLineAt supplies both the number shown
 * and, through trackerRect, the height of the box. The values are looked up anew each time, so
 * they follow the graphs' current data.
 */
#include "plots/CurveTracker.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <qcustomplot.h>

#include "plots/KvlPlotSupport.h"

namespace {

const QColor kBoxColour(31, 31, 31);
constexpr int kBoxAlpha = 200;

// Other plottables are skipped and do not count towards the curve index.
QList<QCPGraph *> graphsOf(QCustomPlot *plot)
{
    QList<QCPGraph *> graphs;
    if (!plot)
        return graphs;
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (auto *graph = qobject_cast<QCPGraph *>(plot->plottable(i)))
            graphs.append(graph);
    return graphs;
}

double yOnLine(const QLineF &line, double x)
{
    // Two last samples that share a key give a vertical line, which has no slope to divide by.
    if (line.dx() == 0.0)
        return line.y1();
    return line.y1() + (x - line.x1()) * line.dy() / line.dx();
}

// Measuring and painting share this set-up, so the measured size matches the painted layout.
void prepareDocument(QTextDocument &doc, const QString &html, const QFont &font)
{
    doc.setDefaultFont(font);
    doc.setDocumentMargin(2);
    doc.setHtml(html);
}

} // namespace

CurveTracker::CurveTracker(QCustomPlot *canvas, bool interpolate)
    : KvlPlotPicker(xBottom, yLeft, canvas)
    , m_interpolate(interpolate)
{
    setTrackerMode(ActiveOnly);
    setRubberBand(VLineRubberBand);
    setStateMachine(DragPointMachine);
    setEnabled(true);
}

QLineF CurveTracker::curveLineAt(const QCPGraph *graph, double x) const
{
    if (!graph)
        return {};
    const auto data = graph->data();
    bool found = false;
    const QCPRange keys = data->keyRange(found);
    if (!found || keys.size() <= 0 || x < keys.lower || x > keys.upper)
        return {};
    // Finds the first key above x. With keys 0, 1 and 2, x = 1 gives index 2 and so the segment
    // from 1 to 2; x = 2 finds none and takes the last sample, so the right edge still has a
    // value.
    auto it = std::upper_bound(data->constBegin(), data->constEnd(), x,
                               [](double value, const QCPGraphData &d) { return value < d.key; });
    qsizetype i = it - data->constBegin();
    if (it == data->constEnd()) {
        if (x != (data->constEnd() - 1)->key)
            return {};
        i = data->size() - 1;
    }
    if (i < 1)
        return {};
    const QCPGraphData &a = *(data->constBegin() + (i - 1));
    const QCPGraphData &b = *(data->constBegin() + i);
    if (m_interpolate)
        return {a.key, a.value, b.key, b.value};
    // With keys 10 and 12, x = 11.5 picks the sample at 12 and a line from 11 to 13; at x = 11 the
    // tie goes to the left sample.
    const QCPGraphData &near = std::abs(b.key - x) < std::abs(x - a.key) ? b : a;
    const double h = (b.key - a.key) / 2.0;
    return {near.key - h, near.value, near.key + h, near.value};
}

QString CurveTracker::curveInfoAt(const QCPGraph *graph, double x) const
{
    const QLineF line = curveLineAt(graph, x);
    if (line.isNull())
        return {};
    const double y = yOnLine(line, x);
    // The result is later parsed as HTML, so the suffix is escaped to keep its characters from
    // acting as markup.
    return QStringLiteral("<font color=") + graph->pen().color().name() + QStringLiteral(">")
           + QString::number(y, 'g', QLocale::FloatingPointShortest) + m_valueSuffix.toHtmlEscaped()
           + QStringLiteral("</font>");
}

QString CurveTracker::trackerTextF(const QPointF &pos) const
{
    QStringList lines;
    const QList<QCPGraph *> graphs = graphsOf(canvas());
    for (qsizetype i = 0; i < graphs.size(); ++i) {
        if (m_curveIndex >= 0 && i != m_curveIndex)
            continue;
        const QString info = curveInfoAt(graphs[i], pos.x());
        if (!info.isEmpty())
            lines.append(info);
    }
    return lines.join(QStringLiteral("<br>"));
}

QRect CurveTracker::trackerRect(const QFont &font) const
{
    QRect rect = KvlPlotPicker::trackerRect(font);
    const QList<QCPGraph *> graphs = graphsOf(canvas());
    if (rect.isEmpty() || graphs.isEmpty())
        return rect;
    const double x = invTransform(trackerPosition()).x();
    const QLineF line = curveLineAt(graphs.first(), x);
    // Only the vertical position changes; where the first graph has no value at x, the base class
    // placement stays.
    if (!line.isNull())
        rect.moveBottom(int(std::lround(graphs.first()->valueAxis()->coordToPixel(yOnLine(line, x)))));
    return rect;
}

QSize CurveTracker::trackerTextSize(const QString &text, const QFont &font) const
{
    QTextDocument doc;
    prepareDocument(doc, text, font);
    return doc.size().toSize();
}

void CurveTracker::drawTracker(QCPPainter *painter) const
{
    const QString text = trackerTextF(invTransform(trackerPosition()));
    const QRect rect = trackerRect(trackerFont());
    if (text.isEmpty() || rect.isEmpty())
        return;
    QColor fill = kBoxColour;
    fill.setAlpha(kBoxAlpha);
    painter->setPen(QPen(kBoxColour, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(fill);
    painter->drawRect(rect);

    QTextDocument doc;
    prepareDocument(doc, text, trackerFont());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    // The document paints from its own origin, so the painter is shifted to the box corner and
    // then put back.
    painter->save();
    painter->translate(rect.topLeft());
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}
