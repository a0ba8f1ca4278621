#include "SkinData.h"

#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Utils.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// The skins live in this static library's resources; naming them here links them into every program
// that uses the skin engine, before the first skin file is written.
static void initSkinResources()
{
    Q_INIT_RESOURCE(skins);
}

namespace {

// What the application looked like before a skin was first applied: "Normal" goes back to it.
struct BaseLook
{
    bool captured = false;
    QString styleName;
    QPalette palette;
    QFont font;
};

BaseLook& baseLook()
{
    static BaseLook look;
    return look;
}

// True while a skin's sheet is set on the application, whichever SkinData set it.
bool g_sheetApplied = false;

void captureBaseLook()
{
    BaseLook& look = baseLook();
    if (look.captured || g_sheetApplied)
        return;
    look.styleName = QApplication::style()->name();
    look.palette = QApplication::palette();
    look.font = QApplication::font();
    look.captured = true;
}

void invalidateNested(QLayout* layout)
{
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* nested = layout->itemAt(i)->layout())
            invalidateNested(nested);
    }
}

void restoreBaseLook()
{
    const BaseLook& look = baseLook();
    qApp->setStyleSheet(QString());
    // Taking a sheet away leaves traces (fonts and palettes the sheet set on some widgets): a fresh base
    // style and the palette and font from before polish every widget anew.
    if (QStyle* style = QStyleFactory::create(look.styleName))
        QApplication::setStyle(style);
    QApplication::setPalette(look.palette);
    QApplication::setFont(look.font);
    // A spin box hands its font on to its edit field, and a scroll area to its viewport, as their own: the
    // sheet's font would stay there. Both take their parent's font again.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        QWidget* parent = widget->parentWidget();
        const auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if ((qobject_cast<QLineEdit*>(widget) && qobject_cast<QAbstractSpinBox*>(parent)) ||
            (area && area->viewport() == widget))
            widget->setFont(QFont());
    }
    // The layouts of hidden pages (a tab not shown) are not laid out again until shown, and their nested
    // layouts would keep telling the sizes of the sheet's spacing meanwhile.
    for (QWidget* widget : widgets) {
        if (QLayout* layout = widget->layout())
            invalidateNested(layout);
    }
}

} // namespace

SkinData::SkinData()
{
    initSkinResources();
}

bool SkinData::LoadFromFile(const QString& fileName)
{
    // Never a pipe, which would keep the reading waiting for ever.
    QByteArray bytes;
    if (!Utils::ReadRegularFile(fileName, &bytes))
        return false;
    m_sheet = QString::fromUtf8(bytes);
    return true;
}

void SkinData::setActive(bool active)
{
    m_active = active;
    // Without windows there is nothing to paint.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (active) {
        captureBaseLook();
        app->setStyleSheet(m_sheet);
        g_sheetApplied = true;
    } else if (g_sheetApplied) {
        restoreBaseLook();
        g_sheetApplied = false;
    }
}

void SkinData::DoSkinChanged()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        window->update();
}

void ApplySkin(SkinData& skin, int Index)
{
    initSkinResources();
    if (Index == 0) {
        skin.setActive(false);
        return;
    }
    const QString name = QStringLiteral("skin") + QString::number(Index);
    const QString tempDir = Utils::GetTempDir();
    if (tempDir.isEmpty()) {
        // Something of another user's stands where our temporary folder goes: say what, and keep the look.
        Utils::ShowErrorBox(MainMsg::Format(MainMsg::sWithReason,
                                            {MainMsg::sCannotLoadSkin.toString(), Utils::PrivateTempDirProblem()}));
        return;
    }
    const QString file = tempDir + name + QStringLiteral(".skn");

    bool written = false;
    try {
        written = Utils::ExtractResourceToFile(name, file);
    } catch (const FileCreateError&) {
        // A folder the user cannot write to is the same trouble as a file that cannot be replaced: the box
        // below, and the look stays.
        written = false;
    }
    if (!written) {
        Utils::ShowErrorBox(MainMsg::sCannotLoadSkin.toString());
        return;
    }
    if (!skin.LoadFromFile(file)) {
        QFile::remove(file);
        Utils::ShowErrorBox(MainMsg::sCannotLoadSkin.toString());
        return;
    }
    skin.setActive(true);
    skin.DoSkinChanged();
    QFile::remove(file);
}
