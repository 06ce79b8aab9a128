#include "qtcommon/settings/KvlSettingsTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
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
        (void)toULongLong(text, &ok);
    else
        (void)toLongLong(text, &ok);
    return ok;
}

namespace {

// The value of the text from `from` on when that is 1 to 18 ASCII digits (no more can overflow), else -1.
qint64 plainDigits(QStringView text, qsizetype from)
{
    const qsizetype count = text.size() - from;
    if (count < 1 || count > 18)
        return -1;
    qint64 value = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

qlonglong toLongLong(QStringView text, bool *ok)
{
    const bool negative = !text.isEmpty() && text.front() == u'-';
    const qint64 value = plainDigits(text, negative ? 1 : 0);
    if (value < 0)
        return text.toLongLong(ok);
    *ok = true;
    return negative ? -value : value;
}

qulonglong toULongLong(QStringView text, bool *ok)
{
    const qint64 value = plainDigits(text, 0);
    if (value < 0)
        return text.toULongLong(ok);
    *ok = true;
    return qulonglong(value);
}

bool toBool(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value.toBool();
    // A text is false when it is empty, "0" or "false" in any case. Outside ASCII, "any case" is Unicode's
    // folding ("ſ" is an "s"), which Qt itself tells.
    const QString &text = *static_cast<const QString *>(value.constData());
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return value.toBool();
    }
    return !(text.isEmpty() || text == u"0" || isWordInAnyCase(text, QLatin1StringView("false")));
}

const QString &numberedKey(QString &buffer, const QString &stem, int number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    // Copied in place, not appended in two calls that each check the buffer's room and sharing: a job's
    // channels and trigger slots make a key so for each of their values, at each load and save.
    buffer.resize(stem.size() + (end - digits));
    char16_t *out = reinterpret_cast<char16_t *>(buffer.data());
    out = std::copy_n(QStringView(stem).utf16(), stem.size(), out);
    std::copy(digits, end, out);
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

bool hasChildGroup(KvlSettingsMap *settings, const QString &group)
{
    return !group.isEmpty() && !group.contains(u'/') && settings->containsGroup(group);
}

} // namespace KvlSettings
