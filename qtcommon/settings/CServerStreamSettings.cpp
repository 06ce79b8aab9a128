#include "qtcommon/settings/CServerStreamSettings.h"

namespace {
using R = CServerStreamSettings;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<CServerStreamSettings> &CServerStreamSettings::keys()
{
    // The port is written and read only by saveInstance/loadInstance; the identifier has a key name
    // but never goes into a file.
    static const T table({
        T::Key{0, QStringLiteral("UDPServerPort"), KvlStored::None, KvlRead::None, {}, {}},
        T::boolean(1, "isStreamSgnPower", &R::isStreamSgnPower, &R::setStreamSgnPower),
        T::boolean(2, "isStreamSPLrms", &R::isStreamSPLrms, &R::setStreamSPLrms),
        T::boolean(3, "isStreamPeak", &R::isStreamPeak, &R::setStreamPeak),
        T::boolean(4, "isStreamSELcum", &R::isStreamSELcum, &R::setStreamSELcum),
        T::boolean(5, "isDevAlias", &R::isUseDevAlias, &R::setUseDevAlias),
        T::Key{6, QStringLiteral("messageID"), KvlStored::None, KvlRead::None, {}, {}},
    });
    return table;
}

bool CServerStreamSettings::operator==(const CServerStreamSettings &o) const
{
    return m_port == o.m_port && m_streamSgnPower == o.m_streamSgnPower && m_streamSPLrms == o.m_streamSPLrms
           && m_streamPeak == o.m_streamPeak && m_streamSELcum == o.m_streamSELcum
           && m_useDevAlias == o.m_useDevAlias && m_messageID == o.m_messageID;
}

void CServerStreamSettings::save(KvlSettingsMap *settings, const QString &group, bool withPort) const
{
    // The port where its name stands among the others: the keys come in order.
    keys().save(*this, settings, group, QString(), [&](const T::Key &key) {
        if (withPort && key.index == 0)
            saveInstance(settings, group, false);
    });
}

void CServerStreamSettings::load(KvlSettingsMap *settings, const QString &group, bool withPort)
{
    if (!keys().load(*this, settings, group))
        return;
    if (withPort) {
        settings->beginGroup(group);
        loadInstance(settings, group, false);
        settings->endGroup();
    }
}

void CServerStreamSettings::saveInstance(KvlSettingsMap *settings, const QString &group, bool inGroup) const
{
    if (inGroup)
        settings->beginGroup(group);
    settings->setValue(keys().keyName(0), int(m_port));
    if (inGroup)
        settings->endGroup();
}

void CServerStreamSettings::loadInstance(KvlSettingsMap *settings, const QString &group, bool inGroup)
{
    if (inGroup) {
        if (!KvlSettings::hasChildGroup(settings, group))
            return;
        settings->beginGroup(group);
    }
    const QString key = keys().keyName(0);
    if (settings->contains(key)) {
        // A port that is no number, or a number beyond 16 bits (whose low bits would be another port), keeps
        // the one the settings had, and its line stays as it is.
        const QVariant value = settings->value(key);
        const qint64 port = value.toLongLong();
        if (KvlSettings::readsAsInteger(value) && port >= 0 && port <= 0xFFFF) {
            m_port = KvlSettings::lowBits<unsigned short>(value.toInt());
        } else {
            const QByteArray kept = QByteArray::number(m_port);
            KvlSettings::noteUnreadable(settings, key,
                                        value.typeId() == QMetaType::QStringList
                                            ? value.toStringList().join(QStringLiteral(", "))
                                            : value.toString(),
                                        "a port number", kept.constData());
        }
    }
    if (inGroup)
        settings->endGroup();
}
