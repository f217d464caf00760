// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfiggroup.h"

#include "luconfiglog.h"
#include "luconfigsyntax.h"
#include "lusharedconfig.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace {

// Comma-separated numbers for the geometry types; empty when the text does not hold n numbers.
QList<double> numbers(const QString &text, int n)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // split() keeps empty parts, so "1,2," counts as three and is refused where two numbers are
    // wanted.
    if (parts.size() != n)
        return {};
    QList<double> result;
    for (const QString &part : parts) {
        bool ok = false;
        result.append(part.trimmed().toDouble(&ok));
        if (!ok)
            return {};
    }
    return result;
}

// Expects a default of one of the isGeometry() types: any other type would get two numbers and
// then reach the last case, which reads four.
QVariant geometry(const QString &text, const QVariant &aDefault)
{
    const int id = aDefault.metaType().id();
    const bool four = id == QMetaType::QRect || id == QMetaType::QRectF;
    const QList<double> n = numbers(text, four ? 4 : 2);
    if (n.isEmpty())
        return aDefault;
    switch (id) {
    // The integer types round each number, so "10.6,20" becomes QSize(11, 20).
    case QMetaType::QSize: return QSize(qRound(n[0]), qRound(n[1]));
    case QMetaType::QSizeF: return QSizeF(n[0], n[1]);
    case QMetaType::QPoint: return QPoint(qRound(n[0]), qRound(n[1]));
    case QMetaType::QPointF: return QPointF(n[0], n[1]);
    case QMetaType::QRect: return QRect(qRound(n[0]), qRound(n[1]), qRound(n[2]), qRound(n[3]));
    default: return QRectF(n[0], n[1], n[2], n[3]);
    }
}

// The parse runs before ok is looked at, which a plain argument list would not guarantee.
template<typename Parse>
QVariant number(Parse parse, const QVariant &aDefault)
{
    bool ok = false;
    const auto value = parse(&ok);
    // A number too large for the type also clears ok and so yields the default.
    return ok ? QVariant::fromValue(value) : aDefault;
}

// Puts the numbers in the order geometry() expects them: QRect(1, 2, 30, 40) becomes "1,2,30,40",
// with width and height last, not the far corner.
QString geometryText(const QVariant &value)
{
    QList<double> n;
    switch (value.metaType().id()) {
    case QMetaType::QSize:
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        n = {s.width(), s.height()};
        break;
    }
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        n = {p.x(), p.y()};
        break;
    }
    default: {
        const QRectF r = value.toRectF();
        n = {r.x(), r.y(), r.width(), r.height()};
    }
    }
    QStringList parts;
    for (double d : n)
        parts.append(QString::number(d));
    return parts.join(QLatin1Char(','));
}

bool isGeometry(int id)
{
    return id == QMetaType::QSize || id == QMetaType::QSizeF || id == QMetaType::QPoint
        || id == QMetaType::QPointF || id == QMetaType::QRect || id == QMetaType::QRectF;
}

} // namespace

// Copies of a group share this until one of them calls a non-const method. The detached copy still
// holds the same config pointer, so both handles go on reading and writing the same configuration.
class LuConfigGroupPrivate : public QSharedData
{
public:
    LuConfigGroupPrivate(LuConfigBase *c, const QExplicitlySharedDataPointer<LuSharedConfig> &s, const QString &n)
        : config(c), shared(s), name(n)
    {
    }

    LuConfigBase *config = nullptr;
    QExplicitlySharedDataPointer<LuSharedConfig> shared; // keeps a shared configuration alive
    QString name;
};

LuConfigGroup::LuConfigGroup()
    : d(new LuConfigGroupPrivate(nullptr, {}, QString()))
{
}

LuConfigGroup::LuConfigGroup(LuConfigBase *config, const QString &name)
    : d(new LuConfigGroupPrivate(config, {}, name))
{
}

LuConfigGroup::LuConfigGroup(const LuConfigBase *config, const QString &name)
    : d(new LuConfigGroupPrivate(const_cast<LuConfigBase *>(config), {}, name))
{
}

// The plain pointer comes from the object that the shared pointer holds, so it stays valid while
// this group or a copy of it lives.
LuConfigGroup::LuConfigGroup(const QExplicitlySharedDataPointer<LuSharedConfig> &config, const QString &name)
    : d(new LuConfigGroupPrivate(config.data(), config, name))
{
}

// Defaulted here and not in the header, because QSharedDataPointer needs the complete
// LuConfigGroupPrivate to copy or delete it.
LuConfigGroup::LuConfigGroup(const LuConfigGroup &other) = default;
LuConfigGroup &LuConfigGroup::operator=(const LuConfigGroup &other) = default;
LuConfigGroup::~LuConfigGroup() = default;

QString LuConfigGroup::name() const
{
    return d->name;
}

bool LuConfigGroup::exists() const
{
    return d->config && d->config->hasGroup(d->name);
}

QMap<QString, QString> LuConfigGroup::entryMap() const
{
    const QMap<QString, QString> *entries = d->config ? d->config->entriesOf(d->name) : nullptr;
    if (!entries)
        return {};
    // With Name=Cat and Name[de]=Katze, and "de" the best candidate present, both "Name" and
    // "Name[de]" map to "Katze" in the result.
    QMap<QString, QString> result;
    for (auto it = entries->constBegin(); it != entries->constEnd(); ++it) {
        // A plain key carries its translation; the translations also stand under their own keys.
        const bool translation = it.key().contains(QLatin1Char('['));
        // Never null for a plain key: when no translation fits, translatedRawEntry() falls back to
        // the key itself, which is in the map being walked.
        const QString *raw = translation ? &it.value() : translatedRawEntry(it.key());
        result.insert(result.constEnd(), it.key(), LuConfigSyntax::unescape(*raw)); // keys arrive in order
    }
    return result;
}

// The keys come sorted, not in file order, and translations are listed with their "[locale]".
QStringList LuConfigGroup::keyList() const
{
    const QMap<QString, QString> *entries = d->config ? d->config->entriesOf(d->name) : nullptr;
    return entries ? entries->keys() : QStringList();
}

// A fitting translation counts too, so this is true whenever readEntry() would find a value and
// not use its default.
bool LuConfigGroup::hasKey(const QString &key) const
{
    return translatedRawEntry(key) != nullptr;
}

// The result points into the configuration's own map, so use it at once: a re-read clears that
// map.
const QString *LuConfigGroup::rawEntry(const QString &key) const
{
    const QMap<QString, QString> *entries = d->config ? d->config->entriesOf(d->name) : nullptr;
    if (!entries)
        return nullptr;
    const auto it = entries->constFind(key);
    return it == entries->constEnd() ? nullptr : &it.value();
}

// The translations of a key stand together in the ordered map, right from "key[": one search
// and a short walk find the best of them without building a key per candidate locale.
const QString *LuConfigGroup::translatedRawEntry(const QString &key) const
{
    const QMap<QString, QString> *entries = d->config ? d->config->entriesOf(d->name) : nullptr;
    if (!entries)
        return nullptr;
    const QStringList &locales = d->config->localeCandidates();
    if (!locales.isEmpty()) {
        const QString prefix = key + QLatin1Char('[');
        const QString *best = nullptr;
        // Starts one past the last valid rank, so that the first listed locale found beats it; a
        // lower rank is a better match.
        qsizetype bestRank = locales.size();
        // For "Name" with the candidates de_AT and de, the walk starts at "Name[". It meets
        // "Name[de]" with rank 1, then "Name[de_AT]" with rank 0, which replaces it. The walk
        // cannot stop at the first match, since the map is sorted by text and not by preference.
        for (auto it = entries->lowerBound(prefix); it != entries->constEnd() && it.key().startsWith(prefix); ++it) {
            QStringView locale = QStringView(it.key()).sliced(prefix.size());
            // A key with no closing bracket is not a translation; chopping its last character
            // would cut into the name.
            if (!locale.endsWith(QLatin1Char(']')))
                continue;
            locale.chop(1);
            const qsizetype rank = locales.indexOf(locale);
            if (rank >= 0 && rank < bestRank) {
                bestRank = rank;
                best = &it.value();
            }
        }
        if (best)
            return best;
    }
    // No translation fits the process locale, so the plain key's value serves, if there is one.
    const auto it = entries->constFind(key);
    return it == entries->constEnd() ? nullptr : &it.value();
}

QString LuConfigGroup::readEntry(const QString &key, const QString &defaultValue) const
{
    const QString *raw = translatedRawEntry(key);
    return raw ? LuConfigSyntax::unescape(*raw) : defaultValue;
}

QString LuConfigGroup::readEntry(const QString &key, const char *defaultValue) const
{
    // A null default becomes a null QString, so the one-argument call returns a null string for an
    // absent key.
    return readEntry(key, QString::fromUtf8(defaultValue));
}

QStringList LuConfigGroup::readEntry(const QString &key, const QStringList &defaultValue) const
{
    const QString *raw = translatedRawEntry(key);
    return raw ? LuConfigSyntax::splitList(*raw, QLatin1Char(',')) : defaultValue;
}

QVariant LuConfigGroup::readEntry(const QString &key, const QVariant &defaultValue) const
{
    // Lists take the overload that splits the raw text; the path below resolves escapes first, and
    // the splitter would then no longer see them.
    if (defaultValue.metaType().id() == QMetaType::QStringList)
        return readEntry(key, defaultValue.toStringList());
    const QString *raw = translatedRawEntry(key);
    if (!raw)
        return defaultValue;
    // The temporary key bytes live until the call returns, which is long enough because
    // convertToQVariant() uses them only for its debug message.
    return convertToQVariant(key.toUtf8().constData(), LuConfigSyntax::unescape(*raw).toUtf8(), defaultValue);
}

QString LuConfigGroup::readEntryUntranslated(const QString &key, const QString &defaultValue) const
{
    const QString *raw = rawEntry(key);
    return raw ? LuConfigSyntax::unescape(*raw) : defaultValue;
}

QStringList LuConfigGroup::readXdgListEntry(const QString &key, const QStringList &defaultValue) const
{
    const QString *raw = translatedRawEntry(key);
    return raw ? LuConfigSyntax::splitList(*raw, QLatin1Char(';')) : defaultValue;
}

void LuConfigGroup::writeEntry(const QString &key, const QString &value, LuConfigBase::WriteConfigFlags flags)
{
    // Escaping happens here because writeRawEntry() stores its text unchanged; callers must pass
    // plain text, or it would be escaped twice.
    writeRawEntry(key, LuConfigSyntax::escape(value), flags);
}

void LuConfigGroup::writeEntry(const QString &key, const char *value, LuConfigBase::WriteConfigFlags flags)
{
    writeEntry(key, QString::fromUtf8(value), flags);
}

void LuConfigGroup::writeEntry(const QString &key, const QStringList &value, LuConfigBase::WriteConfigFlags flags)
{
    writeRawEntry(key, LuConfigSyntax::joinList(value, QLatin1Char(','), false), flags);
}

void LuConfigGroup::writeEntry(const QString &key, const QVariant &value, LuConfigBase::WriteConfigFlags flags)
{
    const int id = value.metaType().id();
    // The order of these tests matters: lists must get their separators and geometry values the
    // comma-separated form that geometry() parses, before the general string form is tried. A type
    // without a string form is logged and nothing is stored.
    if (id == QMetaType::Bool)
        writeEntry(key, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"), flags);
    else if (id == QMetaType::QStringList)
        writeEntry(key, value.toStringList(), flags);
    else if (isGeometry(id))
        writeEntry(key, geometryText(value), flags);
    else if (value.canConvert<QString>())
        writeEntry(key, value.toString(), flags);
    else
        qCWarning(LU_CONFIG) << "Cannot write the key" << key << "of group" << d->name
                             << ": values of type" << value.metaType().name() << "have no text form";
}

void LuConfigGroup::writeXdgListEntry(const QString &key, const QStringList &value, LuConfigBase::WriteConfigFlags flags)
{
    // Unlike the comma lists, this asks for a separator after the last item as well.
    writeRawEntry(key, LuConfigSyntax::joinList(value, QLatin1Char(';'), true), flags);
}

// All the write methods end here, so these checks cover each of them; a refused write is logged
// and leaves the configuration as it was.
void LuConfigGroup::writeRawEntry(const QString &key, const QString &rawValue, LuConfigBase::WriteConfigFlags flags)
{
    // A default-constructed group has no configuration, and writes to it are dropped without a
    // warning.
    if (!d->config)
        return;
    if (!LuConfigSyntax::isValidGroupName(d->name)) {
        qCWarning(LU_CONFIG) << "Refusing to write to the group" << d->name
                             << ": a group name cannot be empty or contain \"[\", \"]\" or control characters";
        return;
    }
    // Brackets are refused in keys, so a translation such as "Name[de]" can be read through a
    // group but not written.
    if (!LuConfigSyntax::isValidKey(key)) {
        qCWarning(LU_CONFIG) << "Refusing to write the key" << key << "of group" << d->name
                             << ": a key cannot be empty, start with \"#\", have surrounding spaces "
                                "or contain \"=\", \"[\", \"]\" or control characters";
        return;
    }
    d->config->putEntry(d->name, key, rawValue, flags);
}

// The type of aDefault selects the parser, and its value is the answer when parsing fails. The
// text is expected with its escapes already resolved, as readEntry() passes it.
QVariant LuConfigGroup::convertToQVariant(const char *key, const QByteArray &value, const QVariant &aDefault)
{
    const QString text = QString::fromUtf8(value);
    // Only the number parsers use the trimmed bytes; strings and byte arrays keep their
    // surrounding spaces.
    const QByteArray trimmed = value.trimmed();
    switch (aDefault.metaType().id()) {
    // A default without a type sets no target to convert to, so the text itself is returned as a
    // string.
    case QMetaType::UnknownType:
    case QMetaType::QString:
        return text;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Bool: {
        // The optional keeps unrecognised text apart from false: "maybe" yields the default, even
        // when that is true.
        const std::optional<bool> b = LuConfigSyntax::parseBool(text);
        return b ? QVariant(*b) : aDefault;
    }
    // The parser must return the very type of its case, since number() builds the variant from it.
    // With an int default of 7, " 42 " gives the int 42 and "4x" gives 7.
    case QMetaType::Int: return number([&](bool *ok) { return trimmed.toInt(ok); }, aDefault);
    case QMetaType::UInt: return number([&](bool *ok) { return trimmed.toUInt(ok); }, aDefault);
    case QMetaType::LongLong: return number([&](bool *ok) { return trimmed.toLongLong(ok); }, aDefault);
    case QMetaType::ULongLong: return number([&](bool *ok) { return trimmed.toULongLong(ok); }, aDefault);
    case QMetaType::Double: return number([&](bool *ok) { return trimmed.toDouble(ok); }, aDefault);
    case QMetaType::Float: return number([&](bool *ok) { return trimmed.toFloat(ok); }, aDefault);
    case QMetaType::QStringList:
        return LuConfigSyntax::splitList(text, QLatin1Char(','));
    default:
        break;
    }
    // Tested before the general conversion, because QVariant itself cannot turn a string into
    // these types.
    if (isGeometry(aDefault.metaType().id()))
        return geometry(text, aDefault);
    QVariant converted(text);
    // convert() works in place, so after a failure the variant no longer holds the text, and the
    // default is returned instead.
    if (converted.convert(aDefault.metaType()))
        return converted;
    qCDebug(LU_CONFIG) << "The value of" << key << "does not convert to" << aDefault.metaType().name();
    return aDefault;
}
