/*
 * Measures how legible the text of a window is, as colour contrast ratios computed with the WCAG
 * relative-luminance formula. readWindow hands the window to a WindowReader. That reader strips
 * button and tab icons and clears focus. It lets the layout settle and grabs the window once as an
 * RGB32 image. It then sends each shown widget, by kind, to add(), which maps a widget-local text
 * rectangle into window coordinates and calls measure on the shared image. measure guesses the
 * region's background and text colours from its pixels and returns them with their ratio, and add
 * labels each Reading with the widget's name.
 */
#include "Legibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Legibility {

namespace {

double channel(double value)
{
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Labels a Reading: the object name, or the class name for an unnamed widget.
QString nameOf(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Keeps the borders, focus frames and rounded corners of a control out of the measured region.
constexpr int kInset = 3;

class WindowReader
{
public:
    WindowReader(QWidget* window, const QStringList& skip)
        : m_window(window)
        , m_skip(skip)
    {}

    // The order matters: icons are dropped and focus cleared before the events are processed and
    // the window is grabbed, so the single image shows the settled layout that every widget is
    // then measured against.
    QList<Reading> read()
    {
        const QList<QWidget*> widgets = m_window->findChildren<QWidget*>();
        // This changes the widgets for good: the window keeps no icons on texted buttons or tabs
        // after being read.
        dropPictures(widgets);
        // A focus frame is no text.
        if (QWidget* focused = m_window->focusWidget())
            focused->clearFocus();
        // The places the widgets take without their pictures.
        QCoreApplication::processEvents();
        m_image = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (QWidget* widget : widgets) {
            if (shown(widget))
                readWidget(widget);
        }
        return m_readings;
    }

private:
    // Leaves out hidden and disabled widgets, widgets living in another window, and any widget
    // whose own name or an ancestor's name below the window is in the skip list.
    bool shown(const QWidget* widget) const
    {
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != m_window)
            return false;
        for (const QWidget* w = widget; w && w != m_window; w = w->parentWidget()) {
            if (m_skip.contains(w->objectName()))
                return false;
        }
        return true;
    }

    static void dropPictures(const QList<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets) {
            // Only buttons with text lose their icon; an icon-only button keeps it, and its empty
            // text keeps it from being measured.
            if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
                button->setIcon(QIcon());
            if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i)
                    tabs->setTabIcon(i, QIcon());
            }
        }
    }

    // Only the top-left corner is mapped into window coordinates, and the size is kept; a
    // non-empty which is appended in parentheses, so a tab with text t reads "QTabBar (t)" on an
    // unnamed bar.
    void add(const QWidget* widget, QRect local, const QString& which = {})
    {
        const QRect region(widget->mapTo(m_window, local.topLeft()), local.size());
        Reading reading = measure(m_image, region);
        reading.where = nameOf(widget) + (which.isEmpty() ? QString() : QStringLiteral(" (") + which + u')');
        m_readings << reading;
    }

    // The casts are tried in this order and the first match wins; QHeaderView derives from
    // QAbstractItemView, so it must be tried before the general item view.
    void readWidget(QWidget* widget)
    {
        QStyle* style = widget->style();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty())
                add(label, label->contentsRect());
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            if (!check->text().isEmpty()) {
                // Skips the indicator and its gap from the left, so the box itself is not taken
                // for text; an indicator of 13 with spacing 6 starts the region 19 pixels in.
                const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
                                      style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check);
                add(check, check->rect().adjusted(indicator, 0, 0, 0));
            }
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (!button->text().isEmpty())
                add(button, button->rect().adjusted(kInset, kInset, -kInset, -kInset));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (!group->title().isEmpty()) {
                // Fills the option the way a group box paints itself, so subControlRect returns
                // the title's label rectangle for this style.
                QStyleOptionGroupBox option;
                option.initFrom(group);
                option.text = group->title();
                option.lineWidth = 1;
                option.midLineWidth = 0;
                option.textAlignment = group->alignment();
                option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                add(group, style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group));
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs, tabs->tabRect(i).adjusted(kInset, kInset, -kInset, -1), tabs->tabText(i));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // The field of a spin box has no frame of its own, and little room around its digits.
            const int inset = edit->hasFrame() ? kInset : 0;
            if (!edit->text().isEmpty())
                add(edit, edit->rect().adjusted(inset, inset, -inset, -inset));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (!combo->currentText().isEmpty()) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.currentText = combo->currentText();
                option.editable = combo->isEditable();
                option.frame = combo->hasFrame();
                option.subControls = QStyle::SC_All;
                // The edit field excludes the drop-down arrow, and it is shrunk by 1 on each side
                // to keep the frame out.
                const QRect field =
                    style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                add(combo, field.adjusted(1, 1, -1, -1));
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            readHeader(header);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            readItems(view);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (!plain->document()->isEmpty())
                add(plain->viewport(), plain->viewport()->rect().adjusted(kInset, kInset, -kInset, -kInset));
        } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
            if (!rich->document()->isEmpty())
                add(rich->viewport(), rich->viewport()->rect().adjusted(kInset, kInset, -kInset, -kInset));
        } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            if (bar->isTextVisible())
                add(bar, bar->rect().adjusted(kInset, kInset, -kInset, -kInset));
        }
    }

    // Section positions come from sectionViewportPosition, so each section is measured against the
    // header's viewport; hidden sections and empty titles are skipped.
    void readHeader(QHeaderView* header)
    {
        const QAbstractItemModel* model = header->model();
        if (!model || header->isHidden())
            return;
        for (int i = 0; i < header->count(); ++i) {
            const QString text = model->headerData(i, header->orientation()).toString();
            if (text.isEmpty() || header->isSectionHidden(i))
                continue;
            const int at = header->sectionViewportPosition(i);
            const QRect section = header->orientation() == Qt::Horizontal
                                      ? QRect(at, 0, header->sectionSize(i), header->viewport()->height())
                                      : QRect(0, at, header->viewport()->width(), header->sectionSize(i));
            add(header->viewport(), section.adjusted(kInset, 1, -kInset, -kInset), text);
        }
    }

    // Walks the model breadth-first from the root, queuing only column-0 items that have children.
    // Items scrolled out of view intersect to an empty cell and are skipped, but their children
    // are still queued. A decorated item loses the icon width plus 4 pixels on the left. Cells no
    // wider than 2 pixels are dropped, because the 1-pixel side trims would leave nothing.
    void readItems(QAbstractItemView* view)
    {
        const QAbstractItemModel* model = view->model();
        if (!model)
            return;
        QWidget* viewport = view->viewport();
        // Every shown item, through the tree of a tree view; the pictures of items are left out.
        QList<QModelIndex> pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex index = model->index(row, column, parent);
                    QRect cell = view->visualRect(index).intersected(viewport->rect());
                    const QString text = index.data().toString();
                    if (column == 0 && model->hasChildren(index))
                        pending << index;
                    if (cell.isEmpty() || text.isEmpty())
                        continue;
                    if (!index.data(Qt::DecorationRole).isNull())
                        cell.setLeft(cell.left() + view->iconSize().width() + 4);
                    if (cell.width() > 2)
                        add(viewport, cell.adjusted(1, 0, -1, 0), text);
                }
            }
        }
    }

    QWidget* m_window;
    QStringList m_skip;
    QImage m_image;
    QList<Reading> m_readings;
};

} // namespace

// The weights sum to 1, so white has luminance 1.0 and black 0.
double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// Symmetric and never below 1. Black on white gives 1.05 / 0.05 = 21, and two equal colours give
// 1.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The wanted rectangle is clipped to the image; a rectangle wholly outside it returns a default
// Reading.
Reading measure(const QImage& image, const QRect& wanted)
{
    Reading reading;
    const QRect region = wanted.intersected(image.rect());
    if (region.isEmpty())
        return reading;
    // Reads a scan line as QRgb values, so the image must be 32 bits per pixel, which read()
    // ensures by converting to RGB32.
    const auto pixel = [&](int x, int y) {
        return QColor::fromRgb(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]);
    };

    // The region's background: the shade most of its pixels have. Shades, not exact colours, so that a
    // gradient does not split the background into many colours each rarer than the text's own.
    const auto shadeOf = [](const QColor& c) { return (c.red() >> 3) << 10 | (c.green() >> 3) << 5 | c.blue() >> 3; };
    QHash<int, int> shades;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            ++shades[shadeOf(pixel(x, y))];
    }
    // When two shades have the same count, the one met first in hash order wins.
    int shade = 0;
    int most = -1;
    for (auto it = shades.cbegin(); it != shades.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            shade = it.key();
        }
    }
    // The background is an exact pixel colour, the first in scan order with the commonest shade,
    // not an average of that shade.
    QColor background;
    for (int y = region.top(); y <= region.bottom() && !background.isValid(); ++y) {
        for (int x = region.left(); x <= region.right() && !background.isValid(); ++x) {
            if (shadeOf(pixel(x, y)) == shade)
                background = pixel(x, y);
        }
    }

    // The text's colour: the pixel farthest from the background.
    double farthest = 1;
    reading.text = background;
    reading.background = background;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const double c = contrast(pixel(x, y), background);
            if (c > farthest) {
                farthest = c;
                reading.text = pixel(x, y);
            }
        }
    }
    if (farthest <= 1)
        return reading;

    // Each row's own background (gradients): its commonest colour on the background's side of halfway, as
    // ratios go, between text and background. The text is measured against the least favourable background of
    // the rows that hold its colour; anti-aliased edges alone do not make a row of text.
    const double halfway = std::sqrt(farthest);
    // A pixel within ratio 1.2 of the text colour marks its row as holding text.
    constexpr double kTextColour = 1.2;
    double worst = std::numeric_limits<double>::max();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        QHash<QRgb, int> counts;
        bool holdsText = false;
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = pixel(x, y);
            const double fromText = contrast(c, reading.text);
            holdsText = holdsText || fromText < kTextColour;
            if (fromText >= halfway)
                ++counts[c.rgb()];
        }
        if (!holdsText || counts.isEmpty())
            continue;
        // The row's background is its commonest exact colour among the pixels on the background
        // side.
        QRgb rowBackground = 0;
        int best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > best) {
                best = it.value();
                rowBackground = it.key();
            }
        }
        const double c = contrast(reading.text, QColor::fromRgb(rowBackground));
        if (c < worst) {
            worst = c;
            reading.background = QColor::fromRgb(rowBackground);
        }
    }
    // If no row both holds text and has background-side pixels, the whole-region ratio stands.
    reading.ratio = worst == std::numeric_limits<double>::max() ? farthest : worst;
    return reading;
}

QList<Reading> readWindow(QWidget* window, const QStringList& skip)
{
    return WindowReader(window, skip).read();
}

} // namespace Legibility
