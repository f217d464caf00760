// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIG_H
#define LUCONFIG_H

#include "luconfigbase.h"
#include "luservice_export.h"

#include <QStandardPaths>

#include <memory>

class LuConfigPrivate;

/**
 * A configuration read from desktop-entry-style files.
 *
 * A relative file name is looked up in the directories of a standard location; an absolute one
 * is used as it is. Writes go to one file only, the user's writable one, and reach it on
 * sync() (or when the object is destroyed): the file is re-read under a lock and rewritten with
 * only the pending changes applied, so comments, layout and keys written meanwhile by other
 * processes survive.
 */
class LUSERVICE_EXPORT LuConfig : public LuConfigBase
{
public:
    /** Which files are read besides the one named. */
    enum OpenFlag {
        /** One file: the user's file of that name, or the absolute path given. */
        SimpleConfig = 0x00,
        /** Also read the family's shared settings ("lumoglobals") underneath. */
        IncludeGlobals = 0x01,
        /** Also read the files of the same name in the system directories of the location, underneath. */
        CascadeConfig = 0x02,
        /** Both. */
        FullConfig = IncludeGlobals | CascadeConfig,
    };
    /** A combination of OpenFlag values. */
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    /**
     * Opens @p file; an empty name stands for the application's own settings,
     * "<application name>rc". Reading never fails: missing files read as empty.
     */
    explicit LuConfig(const QString &file = QString(), OpenFlags mode = FullConfig,
                      QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);
    ~LuConfig() override;

    /** The file name as given (or the application's settings file name). */
    QString name() const;
    /** The file that writes go to. */
    QString writableFilePath() const;
    /** The location the file was opened for. */
    QStandardPaths::StandardLocation locationType() const;

    /** Re-reads the files; pending writes are kept on top. */
    void reparseConfiguration();

    /** See LuConfigBase::groupList(). */
    QStringList groupList() const override;
    /** See LuConfigBase::hasGroup(). */
    bool hasGroup(const QString &name) const override;
    /** See LuConfigBase::sync(); errorString() says why it failed. */
    bool sync() override;
    /**
     * Why the last sync() failed, in a line for the user, naming the file and the cause; empty
     * after a sync() that succeeded and before the first. The one way a configuration reports
     * an error: reading never fails. Costs nothing.
     */
    QString errorString() const;

protected:
    /** What an empty file name stands for. */
    enum EmptyName { ApplicationSettings, NoFile };
    /** Opens @p file as the public constructor does, an empty name standing for @p emptyName. */
    LuConfig(const QString &file, OpenFlags mode, QStandardPaths::StandardLocation type, EmptyName emptyName);

    /** See LuConfigBase::entriesOf(). */
    const QMap<QString, QString> *entriesOf(const QString &group) const override;
    /** See LuConfigBase::localeCandidates(). */
    const QStringList &localeCandidates() const override;
    /** See LuConfigBase::putEntry(). */
    void putEntry(const QString &group, const QString &key, const QString &rawValue,
                  WriteConfigFlags flags) override;

private:
    Q_DISABLE_COPY(LuConfig)
    std::unique_ptr<LuConfigPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuConfig::OpenFlags)

#endif
