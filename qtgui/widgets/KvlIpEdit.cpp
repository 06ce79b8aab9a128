#include "qtgui/widgets/KvlIpEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>

namespace {

constexpr int kOctetCount = 4;

// Shared by the octet fields and the dots between them, so the four numbers read as one address.
void giveOctetLook(QLineEdit *edit)
{
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 2px; }"));
    edit->setFrame(false);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QLineEdit *makeSeparator(QWidget *parent)
{
    auto *dot = new QLineEdit(QStringLiteral("."), parent);
    giveOctetLook(dot);
    dot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dot->setMaximumWidth(10);
    dot->setReadOnly(true);
    // Tab and the jumps pass over the dots.
    dot->setFocusPolicy(Qt::NoFocus);
    return dot;
}

} // namespace

KvlIpOctetEdit::KvlIpOctetEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setValidator(new QIntValidator(0, 255, this));
    setMaxLength(3);
}

void KvlIpOctetEdit::jumpIn()
{
    setFocus(Qt::OtherFocusReason);
    m_selectOnRelease = false;
    selectAll();
}

void KvlIpOctetEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The first release after the field took the focus selects the octet, so a click replaces it as a
    // jump does; later clicks place the caret and end there.
    if (m_selectOnRelease) {
        m_selectOnRelease = false;
        selectAll();
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

void KvlIpOctetEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Space) {
        emit jumpNext();
        event->accept();
        return;
    }
    if (cursorPosition() == 0 && (key == Qt::Key_Left || key == Qt::Key_Backspace)) {
        emit jumpPrev();
        event->accept();
        return;
    }
    if (cursorPosition() != text().length()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Right || key == Qt::Key_Period) {
        // An empty octet keeps the caret: the user has not typed the number yet.
        if (!text().isEmpty())
            emit jumpNext();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void KvlIpOctetEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_selectOnRelease = true;
}

KvlIpEdit::KvlIpEdit(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setStyleSheet(QStringLiteral("QFrame { background-color: white; border: 1px solid gray;}"));
    for (int i = 0; i < kOctetCount; ++i)
        m_octets.append(new KvlIpOctetEdit(QString(), this));

    auto *layout = new QHBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
    for (int i = 0; i < kOctetCount; ++i) {
        KvlIpOctetEdit *field = m_octets[i];
        giveOctetLook(field);
        layout->addWidget(field);
        if (i + 1 < kOctetCount) {
            connect(field, &KvlIpOctetEdit::jumpNext, m_octets[i + 1], &KvlIpOctetEdit::jumpIn);
            layout->addWidget(makeSeparator(this));
        }
        if (i > 0)
            connect(field, &KvlIpOctetEdit::jumpPrev, m_octets[i - 1], &KvlIpOctetEdit::jumpIn);
        connect(field, &QLineEdit::editingFinished, this, [this, i] { onOctetFinished(i); });
    }
    // Stepping out past either end finishes the address; the focus stays where it is.
    connect(m_octets.first(), &KvlIpOctetEdit::jumpPrev, this, &KvlIpEdit::editingFinished);
    connect(m_octets.last(), &KvlIpOctetEdit::jumpNext, this, &KvlIpEdit::editingFinished);
}

KvlIpEdit::~KvlIpEdit()
{
    // A focused field still finishes its editing while a window closes around it: by then this edit
    // must no longer answer.
    for (KvlIpOctetEdit *field : std::as_const(m_octets))
        QObject::disconnect(field, nullptr, this, nullptr);
}

void KvlIpEdit::onOctetFinished(int position)
{
    emit octetEdited(KvlIpOctet(position));
    // Moving between the fields of one address reports only the octet.
    QWidget *focus = QApplication::focusWidget();
    for (KvlIpOctetEdit *field : std::as_const(m_octets)) {
        if (field == focus)
            return;
    }
    emit editingFinished();
}

KvlIpAddr KvlIpEdit::ipAddress() const
{
    uint32_t address = 0;
    for (int i = 0; i < kOctetCount; ++i)
        address = address << 8 | (uint32_t(octetValue(KvlIpOctet(i))) & 0xFF);
    return KvlIpAddr(address);
}

void KvlIpEdit::setIpAddress(const KvlIpAddr &address)
{
    const uint32_t value = address.toInt();
    for (int i = 0; i < kOctetCount; ++i)
        setOctet(KvlIpOctet(i), uint8_t(value >> (8 * (kOctetCount - 1 - i))));
}

int KvlIpEdit::octetValue(KvlIpOctet octet) const
{
    if (octet >= kOctetCount)
        return 0;
    bool ok = false;
    const int value = m_octets[octet]->text().toInt(&ok);
    return ok ? value : 0;
}

void KvlIpEdit::setOctet(KvlIpOctet octet, uint8_t value)
{
    if (octet < kOctetCount)
        m_octets[octet]->setText(QString::number(value));
}

void KvlIpEdit::setOctetFocus(KvlIpOctet octet)
{
    if (octet >= kOctetCount)
        return;
    m_octets[octet]->setFocus(Qt::OtherFocusReason);
    m_octets[octet]->selectAll();
}

void KvlIpEdit::clear()
{
    for (KvlIpOctetEdit *field : std::as_const(m_octets))
        field->clear();
}

bool KvlIpEdit::isEmpty() const
{
    for (const KvlIpOctetEdit *field : m_octets) {
        if (!field->text().isEmpty())
            return false;
    }
    return true;
}

bool KvlIpEdit::isValidMask() const
{
    const uint32_t mask = ipAddress().toInt();
    if (mask == 0xFFFFFFFFu)
        return false;
    // Contiguous exactly when the inverted mask is one less than a power of two.
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}
