// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacommon.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>

namespace LumirovaCommon {

// Holds the text output, error reporting and application lookup that the tool's commands share.
// Results go to standard output and failures to standard error, so output can be piped while an
// error still shows. resolveApp() prints nothing itself: it hands back either a service or an
// error line, which the caller can give to fail() for printing along with the exit status.
QString field(QString text)
{
    // Nearly every field holds none of them: it goes out as it is, with nothing copied.
    const auto escaped = [](QChar c) {
        return c == QLatin1Char('\\') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
    };
    if (std::none_of(text.cbegin(), text.cend(), escaped))
        return text;
    // Backslashes go first, or those the later steps add would be doubled: a tab would end as \\t
    // instead of \t.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

void print(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

int fail(Status status, const QString &message)
{
    std::fprintf(stderr, "lumirova: %s\n", message.toLocal8Bit().constData());
    return status;
}

void printJson(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::printf("%s", document.toJson(QJsonDocument::Indented).constData());
}

ResolvedApp resolveApp(const QString &text)
{
    const LuService::Ptr direct = LuService::serviceByStorageId(text);
    if (direct && direct->isValid())
        return {direct, QString()};
    // Reached only when the id lookup gave no valid service, so an id wins over an equal display
    // name.
    LuService::List named;
    for (const LuService::Ptr &service : LuService::allServices()) {
        if (service->isApplication()
            && (service->name().compare(text, Qt::CaseInsensitive) == 0
                || service->untranslatedName().compare(text, Qt::CaseInsensitive) == 0))
            named << service;
    }
    if (named.size() == 1)
        return {named.first(), QString()};
    if (named.isEmpty())
        return {{}, QStringLiteral("no application %1").arg(text)};
    QStringList ids;
    for (const LuService::Ptr &service : std::as_const(named))
        ids << service->storageId();
    // Sorted, so that the message does not depend on the order in which the services are listed.
    ids.sort();
    return {{}, QStringLiteral("%1 is the name of %2 applications: %3; name one by its id").arg(text).arg(ids.size()).arg(ids.join(QLatin1String(", "))),
            true};
}

} // namespace LumirovaCommon
