// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luserviceaction.h"

#include "luconfiggroup.h"
#include "lumirovacursor.h"
#include "lumirovawriter.h"
#include "luservice.h"

#include <QDataStream>

// Keeps an action's fields behind an implicitly shared pointer and moves them to and from the
// database stream. The free data has two forms: a decoded variant, or its stream bytes, which win
// whenever they are not null. Reading from a stream fills only the bytes, data() decodes them on
// request, and setData() drops them. Saving writes the bytes back as they were read, so an
// unchanged action is never re-encoded.
class LuServiceActionPrivate : public QSharedData
{
public:
    QString name;
    QString text;
    QString icon;
    QString exec;
    QVariant data;
    // An action read from the database keeps the stream form of its data (never null then)
    // and decodes it only when asked: it holds every translation of the action's keys.
    QByteArray storedData;
    bool noDisplay = false;
    LuService::Ptr service;
};

LuServiceAction::LuServiceAction()
    : d(new LuServiceActionPrivate)
{
}

LuServiceAction::LuServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                                 bool noDisplay, const LuService::Ptr &service)
    : d(new LuServiceActionPrivate)
{
    d->name = name;
    d->text = text;
    d->icon = icon;
    d->exec = exec;
    d->noDisplay = noDisplay;
    d->service = service;
}

// Defaulted here because QSharedDataPointer needs LuServiceActionPrivate complete to copy or
// delete it.
LuServiceAction::LuServiceAction(const LuServiceAction &other) = default;
LuServiceAction &LuServiceAction::operator=(const LuServiceAction &other) = default;
LuServiceAction::~LuServiceAction() = default;

QString LuServiceAction::name() const
{
    return d->name;
}

QString LuServiceAction::text() const
{
    return d->text;
}

QString LuServiceAction::icon() const
{
    return d->icon;
}

QString LuServiceAction::exec() const
{
    return d->exec;
}

bool LuServiceAction::noDisplay() const
{
    return d->noDisplay;
}

QVariant LuServiceAction::data() const
{
    // Stored bytes are decoded again on each call and the result is not kept, so a caller after
    // several keys does better to hold on to the map.
    return d->storedData.isNull() ? d->data : LuMirovaCursor(d->storedData).readVariant();
}

void LuServiceAction::setData(const QVariant &userData)
{
    d->data = userData;
    // Must become null, not just empty: data() and operator<< test isNull(), and left-over bytes
    // would hide the new value.
    d->storedData = QByteArray();
}

LuService::Ptr LuServiceAction::service() const
{
    return d->service;
}

void LuServiceAction::setService(const LuService::Ptr &service)
{
    d->service = service;
}

bool LuServiceAction::isSeparator() const
{
    return d->name == QLatin1String("_SEPARATOR_");
}

QVariant LuServiceAction::property(const QString &name, QMetaType::Type type) const
{
    const QVariantMap map = data().toMap();
    const auto it = map.constFind(name);
    if (it == map.constEnd() || !it->isValid())
        return QVariant();
    // A string request gets the variant as it is stored. Another type goes through text: "true"
    // asked for as Bool is parsed from those bytes, with an empty QVariant of that type telling
    // the converter the target.
    if (type == QMetaType::QString)
        return *it;
    return LuConfigGroup::convertToQVariant(name.toUtf8().constData(), it->toString().toUtf8(),
                                            QVariant(QMetaType(type)));
}

QDataStream &operator<<(QDataStream &stream, const LuServiceAction &action)
{
    const LuServiceActionPrivate &d = *action.d;
    LuMirovaWriter out(stream);
    out << d.name << d.text << d.icon << d.exec;
    if (d.storedData.isNull())
        out << d.data;
    else
        out.writeRaw(d.storedData);
    out << d.noDisplay;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, LuServiceAction &action)
{
    LuServiceActionPrivate &d = *action.d; // detaches
    LuMirovaCursor in(stream);
    d.name = in.readString();
    d.text = in.readString();
    d.icon = in.readString();
    d.exec = in.readString();
    // Sits between exec and noDisplay, as operator<< writes it; changing one side's order breaks
    // the other.
    d.storedData = in.readVariantBytes();
    d.noDisplay = in.readInt8() != 0;
    return stream;
}
