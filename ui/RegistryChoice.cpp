/*
 * Builds a group box holding a label and a combo box. The combo lists Kalpenor's own registry
 * first, then the Wine prefixes found, then a last "other" item that opens the folder asker. Each
 * item keeps its folder as item data, empty for the own registry. m_current tracks the item in
 * use, so the combo can return to it after a pick is cancelled or refused. fill, choose and the
 * activation handler all go through indexOf and addFolder, so a folder gets one item whether it
 * was found, restored or picked.
 */
#include "RegistryChoice.h"

#include "engine/Reporting.h"
#include "platform/RegistryLocation.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// The item data that holds each item's folder; the "other" item has none.
constexpr int kFolderRole = Qt::UserRole;
// Wide enough for most names; a longer one does not widen the window, it is cut in the closed list.
constexpr int kShownCharacters = 28;

QString text(QStringView s)
{
    return s.toString();
}

} // namespace

RegistryChoice::RegistryChoice(FolderAsker askFolder, QWidget* parent)
    : QGroupBox(text(MainMsg::sRegistryGroup), parent)
    , m_askFolder(std::move(askFolder))
{
    setObjectName(QStringLiteral("gbRegistry"));
    cbRegistry = new QComboBox(this);
    cbRegistry->setObjectName(QStringLiteral("cbRegistry"));
    cbRegistry->setToolTip(text(MainMsg::sRegistryHint));
    cbRegistry->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbRegistry->setMinimumContentsLength(kShownCharacters);
    lRegistry = new QLabel(text(MainMsg::sRegistryLabel), this);
    lRegistry->setObjectName(QStringLiteral("lRegistry"));
    lRegistry->setBuddy(cbRegistry);
    auto* row = new QHBoxLayout(this);
    row->addStretch();
    row->addWidget(lRegistry);
    row->addWidget(cbRegistry);
    row->addStretch();

    findPrefixes();
    // Only the user's choices: the settings file's is set by code.
    connect(cbRegistry, &QComboBox::activated, this, &RegistryChoice::cbRegistryActivated);
}

void RegistryChoice::findPrefixes()
{
    m_home = Platform::homeFolder();
    fill(Platform::findWinePrefixes());
}

void RegistryChoice::fill(const QList<Platform::WinePrefixEntry>& prefixes)
{
    // The combo is empty on the first fill, made from the constructor, so there is no choice to
    // keep yet.
    const QString chosen = cbRegistry->count() > 0 ? folder() : QString();
    cbRegistry->clear();
    cbRegistry->addItem(text(MainMsg::sRegistryOwn), QString());
    for (const Platform::WinePrefixEntry& prefix : prefixes) {
        cbRegistry->addItem(prefix.name, prefix.folder);
        cbRegistry->setItemData(cbRegistry->count() - 1, NativeName::display(prefix.folder), Qt::ToolTipRole);
    }
    cbRegistry->addItem(text(MainMsg::sRegistryOther));
    m_current = 0;
    if (!chosen.isEmpty()) {
        const int at = indexOf(chosen);
        // A chosen folder that is no longer among the prefixes found is added back rather than
        // dropped, so a refill never switches the registry.
        m_current = at >= 0 ? at : addFolder(chosen);
    }
    cbRegistry->setCurrentIndex(m_current);
}

QString RegistryChoice::folder() const
{
    return cbRegistry->itemData(m_current, kFolderRole).toString();
}

int RegistryChoice::otherIndex() const
{
    // fill and addFolder keep the "other" item last.
    return cbRegistry->count() - 1;
}

int RegistryChoice::indexOf(const QString& folder) const
{
    if (folder.isEmpty())
        return 0;
    const QString canonical = NativeName::canonicalPath(folder);
    // Skips item 0 (the own registry) and the last item. Comparing canonical paths lets a link
    // match its target. An empty canonical form is never compared, so two paths that both fail to
    // resolve do not match.
    for (int i = 1; i < otherIndex(); ++i) {
        const QString listed = cbRegistry->itemData(i, kFolderRole).toString();
        if (listed == folder || (!canonical.isEmpty() && NativeName::canonicalPath(listed) == canonical))
            return i;
    }
    return -1;
}

int RegistryChoice::addFolder(const QString& folder)
{
    QString name = Platform::winePrefixName(folder, m_home);
    // Gone: still the choice, and said so, so that nothing is saved to or restored into another registry unseen.
    if (!Platform::holdsRegistry(folder))
        name = MainMsg::Format(MainMsg::sRegistryMissing, {name});
    const int at = otherIndex();
    // Inserting at the "other" item's index pushes that item down, so it stays last.
    cbRegistry->insertItem(at, name, folder);
    cbRegistry->setItemData(at, NativeName::display(folder), Qt::ToolTipRole);
    return at;
}

void RegistryChoice::choose(const QString& folder, bool quiet)
{
    int at = indexOf(folder);
    if (at < 0)
        at = addFolder(folder);
    m_current = at;
    cbRegistry->setCurrentIndex(at);
    use(quiet);
}

void RegistryChoice::use(bool quiet)
{
    const QString chosen = folder();
    Platform::useRegistry(chosen);
    if (chosen.isEmpty()) {
        // quiet silences only the message for Kalpenor's own registry; a prefix is always logged.
        if (!quiet)
            MainFunctions::AddLog(MainMsg::Format(MainMsg::sRegistryInUse, {cbRegistry->itemText(0)}));
        return;
    }
    MainFunctions::AddLog(
        MainMsg::Format(MainMsg::sPrefixInUse, {cbRegistry->itemText(m_current), NativeName::display(chosen)}));
}

void RegistryChoice::cbRegistryActivated(int index)
{
    if (index != otherIndex()) {
        // Activating the item already in use changes nothing and logs nothing.
        if (index != m_current) {
            m_current = index;
            use(false);
        }
        return;
    }
    // Back to the registry in use until another is accepted.
    cbRegistry->setCurrentIndex(m_current);
    // The start folder is the one in use, empty for Kalpenor's own registry.
    const std::optional<QString> picked = m_askFolder(text(MainMsg::sSelectPrefixTitle), folder());
    if (!picked)
        return;
    // A folder with no registry is logged and refused, and the combo already shows the previous
    // choice.
    if (!Platform::holdsRegistry(*picked)) {
        MainFunctions::AddLog(MainMsg::Format(MainMsg::sPrefixRefused, {NativeName::display(*picked)}));
        Utils::ShowErrorBox(text(MainMsg::sNotAPrefix));
        return;
    }
    // choose is not quiet here, so the log names the new prefix.
    choose(*picked);
}
