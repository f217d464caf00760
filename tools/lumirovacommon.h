// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVACOMMON_H
#define LUMIROVACOMMON_H

#include <LuService/LuService>

#include <QString>

class QJsonValue;

/*
 * What lumirova's own commands and its launch module (loaded only to open and launch) both
 * need: the exit statuses, the lines they print and the reading of an APP argument. Each of
 * the two builds these in, so that neither reaches into the other's symbols.
 */
namespace LumirovaCommon {

enum Status { Answered = 0, Empty = 1, Usage = 2, StartFailed = 3 };

// A field of a line of text output: a file name may hold a line break or a tab, which would
// split the line or the columns. (JSON output needs no such care.)
QString field(QString text);
void print(const QString &line);
// Prints "lumirova: MESSAGE" on standard error and returns @p status.
int fail(Status status, const QString &message);
void printJson(const QJsonValue &value);

// What an APP argument names, and why not when nothing or too much.
struct ResolvedApp {
    LuService::Ptr service; // null when none or several
    QString error;          // the line to print when null
    bool ambiguous = false; // several applications bear the name
};

// The application @p text names: what LuService::serviceByStorageId() accepts (a menu id, a
// desktop file, a desktop entry name), else a display name, translated or as written, that
// exactly one application bears, ignoring case. Only a miss decodes every record.
ResolvedApp resolveApp(const QString &text);

} // namespace LumirovaCommon

#endif
