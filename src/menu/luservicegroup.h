#ifndef LUSERVICEGROUP_H
#define LUSERVICEGROUP_H

#include "lumirovaentry.h"
#include "luservice.h"
#include "luservice_export.h"

#include <QFlags>
#include <QStringList>

class QDataStream;
class LuServiceGroupPrivate;

/**
 * One folder of the application menu: "/" or a sub-folder such as "Internet/Web/", with its
 * presentation data (from a ".directory" file), display flags, layout codes and children
 * (applications and sub-folders).
 */
class LUSERVICE_EXPORT LuServiceGroup : public LuMirovaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuServiceGroup>;
    using List = QList<Ptr>;

    enum EntriesOption {
        PlainEntries = 0x0,
        SortedEntries = 0x1,
        SkipNoDisplay = 0x2,
        KeepSeparators = 0x4,
        GenericNameFirst = 0x8,
    };
    Q_DECLARE_FLAGS(EntriesOptions, EntriesOption)

    /** A group with that menu path and nothing read. */
    explicit LuServiceGroup(const QString &name);
    /** The group @p relPath, presented as @p desktopFilePath (or "<relPath>.directory") says. */
    LuServiceGroup(const QString &desktopFilePath, const QString &relPath);
    /** The group stored at @p offset; a deep one also loads its direct children. */
    LuServiceGroup(QDataStream &str, int offset, bool deep);
    ~LuServiceGroup() override;

    /** The menu path: "/" or "Folder/Sub/". */
    QString relPath() const;
    QString caption() const;
    QString icon() const;
    QString comment() const;
    QString baseGroupName() const;
    QString directoryEntryPath() const;
    QStringList layoutInfo() const;
    QStringList suppressGenericNames() const;
    bool showInlineHeader() const;
    bool showEmptyMenu() const;
    bool inlineAlias() const;
    bool allowInline() const;
    int inlineValue() const;
    /** Hidden by its ".directory" file, or a caption starting with ".". */
    bool noDisplay() const;
    /** The displayable applications below the group. */
    int childCount() const;

    void setShowInlineHeader(bool show);
    void setShowEmptyMenu(bool show);
    void setInlineAlias(bool alias);
    void setAllowInline(bool allow);
    void setInlineValue(int value);
    void setLayoutInfo(const QStringList &layout);

    /** Appends a child (the builder's use). */
    void addEntry(const LuMirovaEntry::Ptr &entry);

    /**
     * The group's contents. Unsorted: the stored children as they are. Sorted: arranged by the
     * layout codes (sub-menus and applications in locale order at their merge points, named
     * entries where the codes put them, separators with @p withSeparators), leaving out entries
     * that must not be displayed when @p hideNoDisplay is set. Applications sort by name and
     * generic name, or with @p byGenericName by generic name first.
     */
    LuMirovaEntry::List entries(bool sort);
    LuMirovaEntry::List entries(bool sort, bool hideNoDisplay);
    LuMirovaEntry::List entries(bool sort, bool hideNoDisplay, bool withSeparators, bool byGenericName);
    /** The sub-groups in layout order; separators appear as entries whose isSeparator() is true. */
    List groupEntries(EntriesOptions options = PlainEntries);
    /** The applications in layout order; separators appear as entries whose isSeparator() is true. */
    LuService::List serviceEntries(EntriesOptions options = PlainEntries);

    /** The root menu of the calling thread's database, or null. */
    static Ptr root();
    /** The group with that menu path (the root for an empty one), or null. */
    static Ptr group(const QString &relPath);
    /** The group stored as "#parent#" followed by @p parent, or null. */
    static Ptr childGroup(const QString &parent);

private:
    LuServiceGroupPrivate *d_func() const;
    friend class LuServiceGroupPrivate;
    LuServiceGroup(); // a separator in ordered listings: every field empty
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuServiceGroup::EntriesOptions)

#endif
