#pragma once

#include <QPointer>
#include <QWidget>

#include "kvlqtgui_export.h"

// Holds one widget in the place it had in its parent's layout, over the box's whole area, and hands the
// widget's size hints and policies on as its own. A widget asks its parent's layout again whenever its
// contents change (a label does at every new text, even one of the same size), and each layout up to the
// window then asks its own: a tab widget on the way lays itself out and repaints whole. Inside the box that
// request ends here, and the box passes it on only when the widget's hints did change. The box shows and
// hides with the widget. GUI thread only.
class KVLQTGUI_EXPORT SteadySizeBox : public QWidget
{
    Q_OBJECT
public:
    // Puts a box in the widget's place in its parent's layout and the widget into it; null when the
    // widget lies in no layout of its parent.
    static SteadySizeBox *wrap(QWidget *widget);

    QWidget *widget() const { return m_widget; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit SteadySizeBox(QWidget *widget);
    // Takes the widget's hints and limits; true when any differs from those taken before.
    bool takeHints();

    QPointer<QWidget> m_widget;
    mutable QSize m_hint;
    mutable QSize m_minimumHint;
    QSize m_minimum;
    QSize m_maximum;
    QSizePolicy m_policy;
};
