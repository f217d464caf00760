// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEGROUP_H
#define LUSERVICEGROUP_H

#include "lumenuentry.h"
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
 *
 * The static lookups read the calling thread's database (LuMirova::self()) after its
 * freshness check: a dictionary probe and the decoding of one group. A menu that changed starts
 * a rebuild on the library's worker thread, and the lookups answer from the database they have
 * until it is committed (LuMirova::waitForRebuild() waits for it). Listing a group decodes its
 * children; a sorted listing also applies the layout codes. Without a usable database the
 * lookups answer null; a damaged group or child is reported as corruption and left out.
 * A group read on one thread may be handed to another.
 */
class LUSERVICE_EXPORT LuServiceGroup : public LuMirovaEntry
{
public:
    /** A shared reference to a group. */
    using Ptr = QExplicitlySharedDataPointer<LuServiceGroup>;
    /** Groups, as the listings return them. */
    using List = QList<Ptr>;

    /**
     * How entryList(), menuEntries(), groupEntries() and serviceEntries() list. KeepSeparators
     * implies SortedEntries. menuEntries() always arranges by the layout codes and leaves out
     * what a menu does not show, so that SortedEntries and SkipNoDisplay change nothing there;
     * the two With... options are its own, and the other listings ignore them.
     */
    enum EntriesOption {
        PlainEntries = 0x0, ///< The stored children, unsorted.
        SortedEntries = 0x1, ///< Arranged by the layout codes.
        SkipNoDisplay = 0x2, ///< Without entries that must not be displayed.
        KeepSeparators = 0x4, ///< With the layout's separators.
        GenericNameFirst = 0x8, ///< Applications sorted by generic name first.
        WithNoDisplay = 0x10, ///< menuEntries() also lists the entries whose isNoDisplay() is true.
        WithEmptyGroups = 0x20, ///< menuEntries() also lists sub-menus without an application to show.
    };
    /** A combination of EntriesOption values. */
    Q_DECLARE_FLAGS(EntriesOptions, EntriesOption)

    /** A group with that menu path and nothing read. */
    explicit LuServiceGroup(const QString &name);
    /** The group @p relPath, presented as @p desktopFilePath (or "<relPath>.directory") says. */
    LuServiceGroup(const QString &desktopFilePath, const QString &relPath);
    /// \cond internal
    /** \internal The group stored at @p offset; a deep one also loads its direct children. */
    LuServiceGroup(QDataStream &str, int offset, bool deep);
    /// \endcond
    ~LuServiceGroup() override;

    /** The menu path: "/" or "Folder/Sub/". */
    QString relPath() const;
    QString caption() const; ///< "Name" of the ".directory" file, translated; else the menu path.
    QString icon() const; ///< "Icon" of the ".directory" file.
    QString comment() const; ///< "Comment" of the ".directory" file, translated.
    QString baseGroupName() const; ///< "X-LUMO-BaseGroup" of the ".directory" file.
    QString directoryEntryPath() const; ///< The ".directory" file the group is presented by.
    QStringList layoutInfo() const; ///< The layout codes the menu build gave the group.
    QStringList suppressGenericNames() const; ///< "X-LUMO-SuppressGenericNames": ids shown by name only.
    bool showInlineHeader() const; ///< Inlined with a header (the layout's "inline_header").
    bool showEmptyMenu() const; ///< Shown even without applications ("show_empty").
    bool inlineAlias() const; ///< A single inlined child shown under the group's name ("inline_alias").
    bool allowInline() const; ///< Whether the group may be inlined into its parent ("inline").
    int inlineValue() const; ///< At most this many children are inlined ("inline_limit"); 4 when unset.
    /** Hidden by its ".directory" file, or a caption starting with ".". */
    bool noDisplay() const;
    bool isNoDisplay() const; ///< Same as noDisplay().
    bool isEmptyMenuShown() const; ///< Same as showEmptyMenu().
    bool isInlineHeaderShown() const; ///< Same as showInlineHeader().
    bool isInlineAlias() const; ///< Same as inlineAlias().
    bool isInlineAllowed() const; ///< Same as allowInline().
    /** The displayable applications below the group. */
    int childCount() const;

    void setShowInlineHeader(bool show); ///< See showInlineHeader().
    void setShowEmptyMenu(bool show); ///< See showEmptyMenu().
    void setInlineAlias(bool alias); ///< See inlineAlias().
    void setAllowInline(bool allow); ///< See allowInline().
    void setInlineValue(int value); ///< See inlineValue().
    void setLayoutInfo(const QStringList &layout); ///< See layoutInfo().

    /** Appends a child (the builder's use). */
    void addEntry(const LuMirovaEntry::Ptr &entry);

    /**
     * The group's contents. Unsorted (PlainEntries): the stored children as they are. Sorted
     * (SortedEntries): arranged by the layout codes (sub-menus and applications in locale order
     * at their merge points, named entries where the codes put them, separators with
     * KeepSeparators), leaving out entries that must not be displayed with SkipNoDisplay.
     * Applications sort by name and generic name, or with GenericNameFirst by generic name
     * first. Reads the calling thread's database when the group was not read with its
     * children: empty when the group vanished from it or there is no usable database
     * (LuMirova::self()->errorString() then says why); a damaged child is reported with
     * LuMirova::flagError() and left out. Stores the layout's options into the listed
     * sub-menus; call it on the thread that holds the group.
     */
    LuMirovaEntry::List entryList(EntriesOptions options);
    /** entryList(SortedEntries | SkipNoDisplay) when @p sort is set, else entryList(PlainEntries). */
    LuMirovaEntry::List entries(bool sort);
    /** entryList() sorted by @p sort, and without what must not be displayed when @p hideNoDisplay is set too. */
    LuMirovaEntry::List entries(bool sort, bool hideNoDisplay);
    /**
     * entryList() with the options the flags name: SortedEntries (@p sort), SkipNoDisplay,
     * KeepSeparators and GenericNameFirst, the last three only when @p sort is set.
     */
    LuMirovaEntry::List entries(bool sort, bool hideNoDisplay, bool withSeparators, bool byGenericName);
    /**
     * The menu as it is shown, in layout order: sub-menus, applications and, with
     * KeepSeparators, separators (only between two items), each typed, so that no caller casts.
     * Left out unless @p options ask for them: entries whose isNoDisplay() is true
     * (WithNoDisplay), and sub-menus whose childCount() is 0, unless their layout shows them
     * empty (isEmptyMenuShown(); else WithEmptyGroups). As childCount() counts displayable
     * applications only, a sub-menu holding nothing else counts as empty. Entries with
     * "Hidden=true" are never listed: they are no part of the menu in the database. Costs what
     * entryList(SortedEntries) costs, the counts being stored. Reads the calling thread's database: a
     * group that vanished from it, or no usable database, lists nothing; a damaged child is
     * reported with LuMirova::flagError() and left out. Stores the layout's options into the
     * listed sub-menus, as entryList() does; call it on the thread that holds the group.
     */
    LuMenuEntry::List menuEntries(EntriesOptions options = PlainEntries);
    /** The sub-groups in layout order; separators appear as entries whose isSeparator() is true. */
    List groupEntries(EntriesOptions options = PlainEntries);
    /** The applications in layout order; separators appear as entries whose isSeparator() is true. */
    LuService::List serviceEntries(EntriesOptions options = PlainEntries);

    /**
     * The root menu of the calling thread's database; null without a usable database
     * (LuMirova::self()->errorString() then says why).
     */
    static Ptr root();
    /** The group with that menu path (the root for an empty one); null when there is none, or as root(). */
    static Ptr group(const QString &relPath);
    /** The group stored as "#parent#" followed by @p parent; null when there is none, or as root(). */
    static Ptr childGroup(const QString &parent);

private:
    LuServiceGroupPrivate *d_func() const;
    friend class LuServiceGroupPrivate;
    LuServiceGroup(); // a separator in ordered listings: every field empty
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuServiceGroup::EntriesOptions)

#endif
