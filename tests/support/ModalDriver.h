#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

#include "support/GuiRender.h"

// Answers the program's modal windows (message boxes, dialogs run with exec) while a test drives it: it
// watches for the active modal window, records its class, title and text, keeps its picture, and answers
// it with the next queued answer, or rejects it (as Escape would) when none is queued. Lives on the GUI
// thread; watching starts at construction and ends with the driver.
//
//     ModalDriver modals;
//     modals.answer(QMessageBox::No);
//     window.onActClose();
//     QCOMPARE(modals.seen().at(0).text, "Are you sure you want to quit?");
class ModalDriver
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text; // a message box's text, else empty
        QImage image;
    };
    using Answer = std::function<void(QWidget *modal)>;

    // pictureName: when not empty, each modal window's picture is kept as
    // build/test/screens/<pictureName>-<n>.png (n counts from 1).
    explicit ModalDriver(QString pictureName = {})
        : m_pictureName(std::move(pictureName))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    ModalDriver(const ModalDriver &) = delete;
    ModalDriver &operator=(const ModalDriver &) = delete;

    // Clicks the message box button of that role on the next modal window.
    void answer(QMessageBox::StandardButton button)
    {
        m_answers.push_back([button](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (QAbstractButton *b = box->button(button)) {
                    b->click();
                    return;
                }
            }
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
    }
    // Chooses the folder in the next modal window, a folder dialog, and accepts it; any other window is
    // rejected.
    void answerFolder(const QString &folder)
    {
        m_answers.push_back([folder](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->setDirectory(folder);
                static_cast<QDialog *>(dialog)->accept();
            } else if (auto *other = qobject_cast<QDialog *>(modal)) {
                other->reject();
            } else {
                modal->close();
            }
        });
    }
    // Chooses the file in the next modal window, a file dialog, and accepts it past the dialog's own
    // checks (a file to open need not exist); any other window is rejected.
    void answerFile(const QString &path)
    {
        m_answers.push_back([path](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->selectFile(path);
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            } else if (auto *other = qobject_cast<QDialog *>(modal)) {
                other->reject();
            } else {
                modal->close();
            }
        });
    }
    // Runs the function on the next modal window; it must end the window's modal run (accept, done,
    // reject or close), or the driver meets the window again at its next look.
    void answerWith(Answer answer) { m_answers.push_back(std::move(answer)); }

    const QList<Seen> &seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }
    int pendingAnswers() const { return int(m_answers.size()); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            m_current = nullptr; // the same dialog run again is a new modal window
            return;
        }
        if (modal == m_current || !modal->isVisible())
            return;
        m_current = modal;
        Seen seen;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            seen.text = box->text();
        modal->ensurePolished();
        seen.image = m_pictureName.isEmpty()
                         ? modal->grab().toImage()
                         : GuiRender::render(modal, m_pictureName + QLatin1Char('-')
                                                        + QString::number(m_seen.size() + 1));
        m_seen.append(seen);
        if (!m_answers.empty()) {
            Answer next = std::move(m_answers.front());
            m_answers.pop_front();
            next(modal);
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    QString m_pictureName;
    QTimer m_timer;
    QPointer<QWidget> m_current;
    std::deque<Answer> m_answers;
    QList<Seen> m_seen;
};
