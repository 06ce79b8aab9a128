#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QList>

#include <cstdint>

#include "common/KvlIpAddr.h"
#include "kvlqtgui_export.h"

// Position of one octet field in a dotted IPv4 address, the most significant first.
enum KvlIpOctet : uint8_t {
    KvlIpOctetFirst = 0,
    KvlIpOctetSecond = 1,
    KvlIpOctetThird = 2,
    KvlIpOctetFourth = 3,
};

// One octet field of KvlIpEdit: decimal 0 to 255, at most three characters. Space, "." or Right at
// the end of a non-empty text ask for the next field; Left or Backspace at its start ask for the previous
// one. A field never moves on by itself when its third digit is typed. GUI thread only.
class KVLQTGUI_EXPORT KvlIpOctetEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit KvlIpOctetEdit(const QString &text = QString(), QWidget *parent = nullptr);

signals:
    void jumpNext();
    void jumpPrev();

public slots:
    // Takes the focus with its whole text selected, so typing replaces the octet.
    void jumpIn();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_selectOnRelease = false;
};

// The dotted IPv4 address field of the network forms: four octet fields in one white box. Knows nothing
// of networks beyond the octets; an empty or non-numeric field reads as 0. octetEdited reports a field
// whose editing finished; editingFinished the whole address, once the focus has left its four fields (or
// the user stepped out past either end). GUI thread only.
class KVLQTGUI_EXPORT KvlIpEdit : public QFrame
{
    Q_OBJECT

public:
    explicit KvlIpEdit(QWidget *parent = nullptr);
    ~KvlIpEdit() override;

    KvlIpAddr ipAddress() const;
    void setIpAddress(const KvlIpAddr &address);
    int octetValue(KvlIpOctet octet) const;
    void setOctet(KvlIpOctet octet, uint8_t value);
    // Focus into that field with its text selected.
    void setOctetFocus(KvlIpOctet octet);
    void clear();
    bool isEmpty() const;
    // A contiguous run of ones from the top bit, then only zeros: 0.0.0.0 counts, 255.255.255.255 does not.
    bool isValidMask() const;

signals:
    void octetEdited(KvlIpOctet oct);
    void editingFinished();

private:
    void onOctetFinished(int position);

    QList<KvlIpOctetEdit *> m_octets;
};
