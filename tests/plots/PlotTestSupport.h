#pragma once

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <qcustomplot.h>

#include "hyiface/device/KvlDevice.h"

// Helpers of the plot tests: plots shown offscreen at a known size, renders saved under the build tree
// (build/.../test-renders/<name>.png) for a look, and colour searches in them.
namespace PlotTest {

// A plot of the given size, shown and laid out, its data area the whole widget when noMargins.
inline std::unique_ptr<QCustomPlot> shownPlot(int width = 600, int height = 400, bool noMargins = false)
{
    auto plot = std::make_unique<QCustomPlot>();
    plot->resize(width, height);
    if (noMargins) {
        plot->axisRect()->setAutoMargins(QCP::msNone);
        plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    }
    plot->show();
    if (!QTest::qWaitForWindowExposed(plot.get()))
        qWarning("plot window not exposed");
    plot->replot();
    return plot;
}

// Renders the widget as the user sees it and keeps the picture for a look.
inline QImage render(QWidget *widget, const QString &name)
{
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-renders");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

inline bool near(QRgb a, const QColor &b, int tolerance = 8)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Pixels of a colour inside a rectangle of the image.
inline int countColour(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 8)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += near(image.pixel(x, y), colour, tolerance);
    return count;
}

// Rows of one column that hold the colour; empty when none.
inline QList<int> rowsWithColour(const QImage &image, int x, const QColor &colour, int tolerance = 8)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (near(image.pixel(x, y), colour, tolerance))
            rows.append(y);
    return rows;
}

// Rows of the two colour themes: columns "window" and "text" (the palette's window and window text).
inline void addThemeRows()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(239, 239, 239) << QColor(0, 0, 0);
    QTest::newRow("dark") << QColor(38, 38, 38) << QColor(230, 230, 230);
}

// A device's level scale with the fields the plots read (reference type as a number).
inline KvlDataScale dataScale(float refLevel, float sensitivity, float binWidthDb = 0.0f, int refType = 1)
{
    KvlDataScale s;
    s.refLevel = refLevel;
    s.sensitivity = sensitivity;
    s.binWidthDb = binWidthDb;
    s.refType = eReferenceType(refType);
    return s;
}

inline void applyTheme(QWidget *widget, const QColor &window, const QColor &text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

} // namespace PlotTest
