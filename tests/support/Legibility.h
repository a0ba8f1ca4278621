#pragma once

// Measures how legible the texts of a window are: the contrast between each text and what lies behind it,
// read from a picture of the window, as the usual accessibility rule counts it (relative luminance, a ratio
// from 1:1 to 21:1).
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace Legibility {

// The relative luminance of a colour, 0 for black to 1 for white.
double luminance(const QColor& colour);
// The contrast ratio of two colours, 1 to 21, whichever is lighter.
double contrast(const QColor& a, const QColor& b);

struct Reading
{
    QString where; // the widget (its object name or kind) and, for tabs and items, which text
    double ratio = 1;
    QColor text;
    QColor background;
};

// The contrast of the text drawn in region of image. The background is the shade most of the region's pixels
// have, the text's colour the pixel farthest from it (so anti-aliased edges do not count); the result is that
// colour against the least favourable background of the rows that hold it, each row's background being its
// commonest colour on the background's side. A region without any pixel apart from its background reads 1:1:
// its text cannot be seen. The shades of a graded background must stay closer to each other than to the text,
// as they do behind the programs' texts.
Reading measure(const QImage& image, const QRect& region);

// Every text that window shows now, enabled and visible, measured on one picture of it. Pictures are taken
// off buttons and tabs first (they are not text). Widgets named in skip are left out.
QList<Reading> readWindow(QWidget* window, const QStringList& skip = {});

} // namespace Legibility
