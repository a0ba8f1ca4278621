#include "SaveList.h"

#include "Reporting.h"
#include "SaveLayout.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"

#include <QCollator>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <numeric>

namespace MainFunctions {

namespace {

QCollator makeCollator(bool numeric, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    // Names are compared as the user's language sorts them; without a language set, as French does.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::French, QLocale::France);
    QCollator collator(locale);
    collator.setCaseSensitivity(cs);
    collator.setNumericMode(numeric);
    return collator;
}

// Compares two texts by what they stand for; texts that cannot be read that way sort first, by text.
template <class Value, class Parse> int compareParsed(const QString& a, const QString& b, Parse parse)
{
    const Value va = parse(a);
    const Value vb = parse(b);
    if (va.isValid() != vb.isValid())
        return va.isValid() ? 1 : -1;
    if (va.isValid() && va != vb)
        return va < vb ? -1 : 1;
    return a.compare(b);
}

int compareRows(const SaveListRow& a, const SaveListRow& b, SaveListColumn column)
{
    switch (column) {
    case SaveListColumn::Name: {
        static const QCollator collator = makeCollator(false);
        static const QCollator withCase = makeCollator(false, Qt::CaseSensitive);
        const int byName = collator.compare(a.name, b.name);
        // Letter case only breaks ties.
        return byName != 0 ? byName : withCase.compare(a.name, b.name);
    }
    case SaveListColumn::Date:
        return compareParsed<QDate>(
            a.date, b.date, [](const QString& s) { return QDate::fromString(s, QStringLiteral("dd/MM/yyyy")); });
    case SaveListColumn::Time:
        return compareParsed<QTime>(a.time, b.time,
                                    [](const QString& s) { return QTime::fromString(s, QStringLiteral("HH:mm:ss")); });
    case SaveListColumn::IniFile: {
        static const QCollator collator = makeCollator(true);
        return collator.compare(a.iniFile, b.iniFile);
    }
    }
    return 0;
}

} // namespace

const SaveListRow* SaveList::selectedRow() const
{
    return m_selected >= 0 && m_selected < m_rows.size() ? &m_rows[m_selected] : nullptr;
}

void SaveList::select(int index)
{
    m_selected = index >= 0 && index < m_rows.size() ? index : -1;
}

void SaveList::fill(QList<SaveListRow> found)
{
    m_rows = std::move(found);
    m_selected = m_rows.isEmpty() ? -1 : 0;
    m_headerClicked = false;
    sortRows(SaveListColumn::Name, true);
}

void SaveList::sortByColumnClick(SaveListColumn column)
{
    const bool ascending = !(m_headerClicked && m_sortColumn == column && m_ascending);
    m_headerClicked = true;
    sortRows(column, ascending);
}

void SaveList::sortRows(SaveListColumn column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending;
    QList<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compareRows(m_rows[a], m_rows[b], column);
        return ascending ? c < 0 : c > 0;
    });
    QList<SaveListRow> sorted;
    sorted.reserve(m_rows.size());
    int selected = -1;
    for (int i = 0; i < order.size(); ++i) {
        sorted << m_rows[order[i]];
        if (order[i] == m_selected)
            selected = i;
    }
    m_rows = std::move(sorted);
    m_selected = selected;
}

bool ReadSaveDescriptor(const QString& path, SaveListRow* row)
{
    IniFile ini(path);
    if (!ini.load())
        return false;
    const QString name = ini.readString(kSectionGeneral, kEntryName);
    const QString date = ini.readString(kSectionGeneral, kEntryDate);
    if (name.isEmpty() || date.isEmpty())
        return false;
    if (row)
        *row = {name, date.left(10), date.mid(11), QFileInfo(path).fileName()};
    return true;
}

void LoadSaveList(SaveList& list, const QString& folderText, bool quiet)
{
    const QString folder = IncludeTrailingDelimiter(folderText);
    if (!QFileInfo(folder).isDir()) {
        if (!quiet)
            Utils::ShowErrorBox(MainMsg::Format(MainMsg::sFolderNotExists, {folder}));
        return;
    }

    QList<SaveListRow> found;
    const QStringList entries =
        QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries) {
        SaveListRow row;
        if (ReadSaveDescriptor(folder + entry, &row))
            found << row;
    }
    list.fill(std::move(found));

    if (list.isEmpty() && !quiet)
        Utils::ShowInformationBox(MainMsg::sNoSaveInFolder.toString());
}

} // namespace MainFunctions
