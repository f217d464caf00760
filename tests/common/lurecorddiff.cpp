// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lurecorddiff.h"

#include "ludesktopentryreader.h"
#include "luservice.h"
#include "luservice_p.h"

#include <QDataStream>
#include <QIODevice>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Compares two service records by turning each into an ordered list of named texts and reporting
// the first pair that differs. The overloads of shown() make the texts, with a null string as
// <null> and an empty one as a bare pair of quotes. fieldsOf() builds the list and between() walks
// two of them in step; when the texts agree, it compares the bytes that stored() gets from save().
// ofReaders() passes between() the records that two readers make of one file.
QString shown(const QString &text)
{
    return text.isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + text + QLatin1Char('"');
}

QString shown(const QStringList &list)
{
    // Items keep their own quotes, so one item with a comma, ["a, b"], reads differently from two
    // items, ["a", "b"].
    QStringList items;
    for (const QString &item : list)
        items.append(shown(item));
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Puts the type name before the value, so the number 1 shows as int "1" and the text 1 as QString
// "1". An invalid variant has no type name and shows as invalid <null>. Lists and maps have
// branches of their own, since toString() would lose their items.
QString shown(const QVariant &value)
{
    const QString type = QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "invalid");
    if (value.metaType().id() == QMetaType::QStringList)
        return type + QLatin1Char(' ') + shown(value.toStringList());
    if (value.metaType().id() == QMetaType::QVariantMap) {
        QStringList entries;
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so the order of insertion does not show; nested maps
        // and lists recurse through shown().
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append(it.key() + QLatin1Char('=') + shown(it.value()));
        return type + QLatin1String(" {") + entries.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    return type + QLatin1Char(' ') + shown(value.toString());
}

QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every field of the record as text, in stream order, with what is not stored first.
std::vector<std::pair<QString, QString>> fieldsOf(const LuService &service)
{
    const LuServicePrivate *d = LuServicePrivate::get(&service);
    std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("valid"), shown(d->valid)},
        {QStringLiteral("refusal"), shown(d->refusal)},
        {QStringLiteral("unreadable"), shown(d->unreadable)},
        {QStringLiteral("deleted"), shown(service.isDeleted())},
        {QStringLiteral("type"), shown(d->type())},
        {QStringLiteral("name"), shown(d->name())},
        {QStringLiteral("exec"), shown(d->exec())},
        {QStringLiteral("icon"), shown(d->icon())},
        {QStringLiteral("terminal"), shown(d->terminal())},
        {QStringLiteral("terminalOptions"), shown(d->terminalOptions())},
        {QStringLiteral("workingDirectory"), shown(d->workingDirectory())},
        {QStringLiteral("comment"), shown(d->comment())},
        {QStringLiteral("allowAsDefault"), shown(d->allowAsDefault())},
        {QStringLiteral("properties"), shown(QVariant(d->propertyMap()))},
        {QStringLiteral("desktopEntryName"), shown(d->desktopEntryName())},
        {QStringLiteral("keywords"), shown(d->keywords())},
        {QStringLiteral("genericName"), shown(d->genericName())},
        {QStringLiteral("categories"), shown(d->categories())},
        {QStringLiteral("menuId"), shown(d->menuId())},
    };
    const QList<LuServiceAction> actions = service.actions();
    // The count goes in ahead of the actions. With one action against two, between() already stops
    // here at "1" and "2", before the lists' different lengths matter.
    fields.emplace_back(QStringLiteral("actions"), QString::number(actions.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const LuServiceAction &action = actions.at(i);
        const QString at = QStringLiteral("action %1 ").arg(i);
        fields.emplace_back(at + QLatin1String("name"), shown(action.name()));
        fields.emplace_back(at + QLatin1String("text"), shown(action.text()));
        fields.emplace_back(at + QLatin1String("icon"), shown(action.icon()));
        fields.emplace_back(at + QLatin1String("exec"), shown(action.exec()));
        fields.emplace_back(at + QLatin1String("noDisplay"), shown(action.noDisplay()));
        fields.emplace_back(at + QLatin1String("data"), shown(action.data()));
    }
    fields.emplace_back(QStringLiteral("formFactors"), shown(d->formFactors()));
    fields.emplace_back(QStringLiteral("untranslatedName"), shown(d->untranslatedName()));
    fields.emplace_back(QStringLiteral("untranslatedGenericName"), shown(d->untranslatedGenericName()));
    fields.emplace_back(QStringLiteral("rawMimeTypes"), shown(d->rawMimeTypes()));
    return fields;
}

QByteArray stored(const LuService &service)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Fixed, so that the bytes do not depend on the default stream version of the Qt in use.
    s.setVersion(QDataStream::Qt_5_3);
    LuServicePrivate::get(&service)->save(s);
    return bytes;
}

} // namespace

QString LuRecordDiff::between(const LuService &a, const LuService &b)
{
    const auto fieldsA = fieldsOf(a);
    const auto fieldsB = fieldsOf(b);
    for (size_t i = 0; i < std::min(fieldsA.size(), fieldsB.size()); ++i) {
        if (fieldsA[i] != fieldsB[i])
            return QStringLiteral("%1: %2 against %3").arg(fieldsA[i].first, fieldsA[i].second, fieldsB[i].second);
    }
    // Reached only when the texts agree: the bytes can still tell apart what the texts cannot,
    // such as property values without a string form, which show as their type and <null>.
    if (stored(a) != stored(b))
        return QStringLiteral("the stored records: %1 against %2")
            .arg(QString::fromLatin1(stored(a).toHex()), QString::fromLatin1(stored(b).toHex()));
    return QString();
}

QString LuRecordDiff::ofReaders(const QString &path)
{
    // Both records are owned here and freed on return. The configuration reader's goes first, so
    // its value stands before "against" in the message.
    const std::unique_ptr<LuService> reference(LuDesktopEntryReader::readWithConfiguration(path));
    const std::unique_ptr<LuService> scanned(LuDesktopEntryReader().read(path));
    return between(*reference, *scanned);
}
