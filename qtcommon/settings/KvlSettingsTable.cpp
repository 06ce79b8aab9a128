#include "qtcommon/settings/KvlSettingsTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>
#include <vector>

namespace KvlSettings {

QString defaultOutputDir()
{
    const auto lookUp = [] {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
               + QStringLiteral("/Kelvane/") + QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    };
    // The program's path is known only once the application object is there.
    if (!QCoreApplication::instance())
        return lookUp();
    // Every settings record starts from it, a job from seven of them: the look-up (which may read the
    // user's folder settings from the disk) is done once.
    static const QString dir = lookUp();
    return dir;
}

namespace {

// Whether the text is the word (lower-case ASCII) in any case. No other character lowers to one of the
// letters of "true" or "false", so this is what lowering the text and comparing would tell.
bool isWordInAnyCase(QStringView text, QLatin1StringView word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

} // namespace

bool readsAsFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return false;
    // A text, as values read from a file are, is looked at where it stands rather than lowered into a copy.
    const bool isText = value.typeId() == QMetaType::QString;
    const QString converted = isText ? QString() : value.toString();
    const QStringView text
        = QStringView(isText ? *static_cast<const QString *>(value.constData()) : converted).trimmed();
    return text.isEmpty() || isWordInAnyCase(text, QLatin1StringView("true"))
           || isWordInAnyCase(text, QLatin1StringView("false")) || text == u"1" || text == u"0";
}

bool readsAsInteger(const QVariant &value, bool isUnsigned)
{
    if (value.typeId() == QMetaType::QStringList)
        return false;
    const QString text = value.toString();
    if (text.isEmpty())
        return true;
    bool ok = false;
    if (isUnsigned)
        (void)text.toULongLong(&ok);
    else
        (void)text.toLongLong(&ok);
    return ok;
}

const QString &numberedKey(QString &buffer, const QString &stem, int number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buffer.resize(0);
    buffer += stem;
    buffer += QLatin1StringView(digits, end - digits);
    return buffer;
}

bool keyOrderLess(int a, int b)
{
    // Texts of digits compare as their bytes.
    char x[12];
    char y[12];
    const char *xEnd = std::to_chars(x, x + sizeof x, a).ptr;
    const char *yEnd = std::to_chars(y, y + sizeof y, b).ptr;
    return std::lexicographical_compare(static_cast<const char *>(x), xEnd, static_cast<const char *>(y),
                                        yEnd);
}

void sortInKeyOrder(std::vector<int> &numbers)
{
    if (!std::is_sorted(numbers.begin(), numbers.end(), keyOrderLess))
        std::stable_sort(numbers.begin(), numbers.end(), keyOrderLess);
}

std::vector<int> inKeyOrder(int count)
{
    std::vector<int> numbers(std::size_t(std::max(count, 0)));
    std::iota(numbers.begin(), numbers.end(), 0);
    // Below 10 they are in order already.
    if (count > 10)
        sortInKeyOrder(numbers);
    return numbers;
}

bool fitsField(qint64 value, qint64 least, qint64 most, KvlStored stored)
{
    if (value >= least && value <= most)
        return true;
    // The writer's 32-bit form holds the value's low 32 bits: a value of the field is this number and 2^32
    // apart (the field is no wider than 32 bits where the writer narrows it).
    qint64 low = 0;
    qint64 high = 0;
    if (stored == KvlStored::Int) {
        low = std::numeric_limits<qint32>::min();
        high = std::numeric_limits<qint32>::max();
    } else if (stored == KvlStored::UInt) {
        high = std::numeric_limits<quint32>::max();
    } else {
        return false;
    }
    if (value < low || value > high)
        return false;
    constexpr qint64 wrap = qint64(1) << 32;
    return (value + wrap >= least && value + wrap <= most) || (value - wrap >= least && value - wrap <= most);
}

bool hasChildGroup(KvlSettingsMap *settings, const QString &group)
{
    return !group.isEmpty() && !group.contains(u'/') && settings->containsGroup(group);
}

} // namespace KvlSettings
