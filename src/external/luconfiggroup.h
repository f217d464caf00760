// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGGROUP_H
#define LUCONFIGGROUP_H

#include "luconfigbase.h"
#include "luservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class LuConfigGroupPrivate;
class LuSharedConfig;

/**
 * One group of a configuration object. Reads pick the translation of a key that best fits the
 * process locale; writes escape the value and refuse names that would change the structure of
 * the file.
 *
 * A group refers to its configuration object, which must outlive it, unless the group was made
 * from a shared configuration pointer, which it keeps alive.
 */
class LUSERVICE_EXPORT LuConfigGroup
{
public:
    /** A group of no configuration: it reads as empty and cannot be written. */
    LuConfigGroup();
    /** The group @p name of @p config, which must outlive it. */
    LuConfigGroup(LuConfigBase *config, const QString &name);
    /** The group @p name of @p config, for reading only. */
    LuConfigGroup(const LuConfigBase *config, const QString &name);
    /** The group @p name of @p config, which the group keeps alive. */
    LuConfigGroup(const QExplicitlySharedDataPointer<LuSharedConfig> &config, const QString &name);
    /** Another handle on the same group. */
    LuConfigGroup(const LuConfigGroup &other);
    /** Makes this a handle on the group of @p other. */
    LuConfigGroup &operator=(const LuConfigGroup &other);
    ~LuConfigGroup();

    /** The group's name, without brackets. */
    QString name() const;
    /** True when the group is present in the files or has been written to. */
    bool exists() const;

    /**
     * Every key with its value, escapes resolved: a plain key with its translation for the
     * process locale, and each translation also under its own key with its "[locale]".
     */
    QMap<QString, QString> entryMap() const;
    /** The keys of entryMap(). */
    QStringList keyList() const;
    /** Whether @p key (exactly so, without a locale) is in the group. */
    bool hasKey(const QString &key) const;
    /** See hasKey(const QString &). */
    bool hasKey(const char *key) const { return hasKey(QString::fromUtf8(key)); }

    /** The translated value of @p key, or @p defaultValue when the key is absent. */
    QString readEntry(const QString &key, const QString &defaultValue) const;
    /** See readEntry(const QString &, const QString &). */
    QString readEntry(const QString &key, const char *defaultValue = nullptr) const;
    /** A list written with "," between the items. */
    QStringList readEntry(const QString &key, const QStringList &defaultValue) const;
    /** The value converted to the type of @p defaultValue, or @p defaultValue. */
    QVariant readEntry(const QString &key, const QVariant &defaultValue) const;
    /** The value converted to T, or @p defaultValue. */
    template<typename T>
    T readEntry(const QString &key, const T &defaultValue) const
    {
        return qvariant_cast<T>(readEntry(key, QVariant::fromValue(defaultValue)));
    }

    /** The same, for a key in UTF-8. */
    QString readEntry(const char *key, const QString &defaultValue) const
    {
        return readEntry(QString::fromUtf8(key), defaultValue);
    }
    /** The same, for a key in UTF-8. */
    QString readEntry(const char *key, const char *defaultValue = nullptr) const
    {
        return readEntry(QString::fromUtf8(key), defaultValue);
    }
    /** The same, for a key in UTF-8. */
    QStringList readEntry(const char *key, const QStringList &defaultValue) const
    {
        return readEntry(QString::fromUtf8(key), defaultValue);
    }
    /** The same, for a key in UTF-8. */
    QVariant readEntry(const char *key, const QVariant &defaultValue) const
    {
        return readEntry(QString::fromUtf8(key), defaultValue);
    }
    /** The same, for a key in UTF-8. */
    template<typename T>
    T readEntry(const char *key, const T &defaultValue) const
    {
        return readEntry<T>(QString::fromUtf8(key), defaultValue);
    }

    /** The value of @p key itself, ignoring its translations. */
    QString readEntryUntranslated(const QString &key, const QString &defaultValue = QString()) const;
    /** The same, for a key in UTF-8. */
    QString readEntryUntranslated(const char *key, const QString &defaultValue = QString()) const
    {
        return readEntryUntranslated(QString::fromUtf8(key), defaultValue);
    }

    /** The translated value split at ";", the list syntax of desktop entries. */
    QStringList readXdgListEntry(const QString &key, const QStringList &defaultValue = QStringList()) const;
    /** The same, for a key in UTF-8. */
    QStringList readXdgListEntry(const char *key, const QStringList &defaultValue = QStringList()) const
    {
        return readXdgListEntry(QString::fromUtf8(key), defaultValue);
    }

    /**
     * Sets @p key to @p value, escaped as the format wants; it reaches the file on the
     * configuration's sync(). Does nothing on a group made for reading only.
     */
    void writeEntry(const QString &key, const QString &value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal);
    /** See writeEntry(const QString &, const QString &, LuConfigBase::WriteConfigFlags). */
    void writeEntry(const QString &key, const char *value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal);
    /** Writes a list with "," between the items. */
    void writeEntry(const QString &key, const QStringList &value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal);
    /** Writes the value in its string form. */
    void writeEntry(const QString &key, const QVariant &value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal);
    /** Writes the value in its string form. */
    template<typename T>
    void writeEntry(const QString &key, const T &value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal)
    {
        writeEntry(key, QVariant::fromValue(value), flags);
    }
    /** The same, for a key in UTF-8. */
    template<typename T>
    void writeEntry(const char *key, const T &value,
                    LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal)
    {
        writeEntry(QString::fromUtf8(key), value, flags);
    }

    /** Stores @p value in the list syntax of desktop entries, ";" after every item. */
    void writeXdgListEntry(const QString &key, const QStringList &value,
                           LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal);
    /** The same, for a key in UTF-8. */
    void writeXdgListEntry(const char *key, const QStringList &value,
                           LuConfigBase::WriteConfigFlags flags = LuConfigBase::Normal)
    {
        writeXdgListEntry(QString::fromUtf8(key), value, flags);
    }

    /**
     * Parses @p value into the type of @p aDefault: bool (true/false, 1/0, yes/no, on/off),
     * the integer and floating-point types, string, string list (items separated by ","),
     * and QSize, QSizeF, QPoint, QPointF, QRect, QRectF as comma-separated numbers. Text that
     * does not convert yields @p aDefault.
     */
    static QVariant convertToQVariant(const char *key, const QByteArray &value, const QVariant &aDefault);

private:
    const QString *rawEntry(const QString &key) const;
    const QString *translatedRawEntry(const QString &key) const;
    void writeRawEntry(const QString &key, const QString &rawValue, LuConfigBase::WriteConfigFlags flags);

    QSharedDataPointer<LuConfigGroupPrivate> d;
};

#endif
