#ifndef LUSERVICE_P_H
#define LUSERVICE_P_H

#include "lumirovaentry_p.h"
#include "luservice.h"
#include "luserviceaction.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

class LuDesktopFile;
class LuService;

/*
 * A service entry in the database: the entry prefix (int32 type 1, string path), then
 *
 *   |  # | item             | stream type |    # | item                    | stream type  |
 *   |----|------------------|-------------|------|-------------------------|--------------|
 *   |  1 | type             | string      |   12 | reserved, 0             | int8         |
 *   |  2 | name             | string      |   13 | desktopEntryName        | string       |
 *   |  3 | exec             | string      |   14 | keywords                | string list  |
 *   |  4 | icon             | string      |   15 | genericName             | string       |
 *   |  5 | terminal         | int8 1 or 0 |   16 | categories              | string list  |
 *   |  6 | terminalOptions  | string      |   17 | menuId                  | string       |
 *   |  7 | workingDirectory | string      |   18 | actions                 | count, actions |
 *   |  8 | comment          | string      |   19 | formFactors             | string list  |
 *   |  9 | allowAsDefault   | int8 1 or 0 |   20 | untranslatedName        | string       |
 *   | 10 | properties       | string → variant map, ascending keys | 21 | untranslatedGenericName | string |
 *   | 11 | reserved, null   | string      |   22 | rawMimeTypes            | string list  |
 */
class LUSERVICE_EXPORT LuServicePrivate : public LuMirovaEntryPrivate
{
public:
    explicit LuServicePrivate(const QString &entryPath);
    LuServicePrivate(QDataStream &s, int entryOffset);
    LuServicePrivate(const LuServicePrivate &other) = default;

    /** The record's fields. */
    static LuServicePrivate *get(const LuService *service) { return service->d_func(); }
    static LuServicePrivate *get(const QExplicitlySharedDataPointer<LuService> &service) { return service->d_func(); }

    void save(QDataStream &s) override;
    bool isType(LuMirovaType t) const override;
    LuMirovaType mirovaType() const override;
    bool isValid() const override;
    QString name() const override;
    QString storageId() const override;

    /** Reads @p config into the record @p q, whose private part this is. */
    void readDesktopEntry(const LuDesktopFile *config, LuService *q);
    void readDesktopActions(const LuDesktopFile *config, LuService *q);
    /** Points every action at one copy of the record @p q, as a record read from the database does. */
    void attachActionsToCopy(const LuService *q);
    /** The property @p key, from the map or from its stored bytes; invalid when absent. */
    QVariant propertyValue(const QString &key) const;
    /** All properties, decoded. */
    QMap<QString, QVariant> propertyMap() const;

    QStringList categories;
    QString menuId;
    QString type;
    QString m_name;
    QString exec;
    QString icon;
    QString terminalOptions;
    QString workingDirectory;
    QString comment;
    QStringList rawMimeTypes;
    QString desktopEntryName;
    // A record read from a file holds its properties in the map. One read from the database
    // holds the map's stream bytes instead (never null then) and decodes a value only when it
    // is asked for: most lookups never touch the dozens of translations kept there.
    QMap<QString, QVariant> properties;
    QByteArray storedProperties;
    quint64 databaseIdentity = 0; // of the database the record was read from
    QStringList formFactors;
    QStringList keywords;
    QString genericName;
    QString untranslatedGenericName;
    QString untranslatedName;
    QList<LuServiceAction> actions;
    bool allowAsDefault : 1;
    bool terminal : 1;
    bool valid : 1;

private:
    void readActions(QDataStream &s);
};

#endif
