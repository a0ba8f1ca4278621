/*
 * Reads the save descriptors of a folder into rows and keeps them in the order the restore list
 * shows. LoadSaveList walks the folder's raw entry names and hands each ".ini" to readDescriptor,
 * which reads at most kMaxDescriptorSize bytes through ReadDescriptorBytes and keeps the file only
 * when its General section has a name and a date. SaveList::fill then resets the selection to the
 * first row found and sorts by name; column clicks sort again through sortRows, which keeps the
 * selection on the same row wherever it moves.
 */
#include "SaveList.h"

#include "Reporting.h"
#include "SaveLayout.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"

#include <QCollator>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

namespace {

QCollator makeCollator(bool numeric, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    // Names are compared as the user's language sorts them; without a language set, as French does.
    QLocale locale;
    // A QLocale of language C is what a process with no language set gets.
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
    // Unreadable texts sort before readable ones; two unreadable or two equal values fall back to
    // a plain text compare, so distinct texts never tie.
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
        // Built once, on the first name sort, from the locale at that moment.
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
        // Numeric mode sorts "save2" before "save10".
        static const QCollator collator = makeCollator(true);
        return collator.compare(a.iniFile, b.iniFile);
    }
    }
    // Reached only by a value outside the enumerators, which then counts as a tie.
    return 0;
}

} // namespace

QByteArray SaveListRow::nativeFileName() const
{
    // An empty fileName means the shown name encodes back to the same bytes, so encoding it again
    // gives the name on disk.
    return fileName.isEmpty() ? NativeName::toNative(iniFile) : fileName;
}

const SaveListRow* SaveList::selectedRow() const
{
    return m_selected >= 0 && m_selected < m_rows.size() ? &m_rows[m_selected] : nullptr;
}

void SaveList::select(int index)
{
    // Any index out of range clears the selection rather than keeping the old one.
    m_selected = index >= 0 && index < m_rows.size() ? index : -1;
}

void SaveList::fill(QList<SaveListRow> found)
{
    m_rows = std::move(found);
    // The first row found is selected before sorting, so after the sort the selection is wherever
    // that row lands.
    m_selected = m_rows.isEmpty() ? -1 : 0;
    // Clearing this makes the next header click sort ascending, even on the Name column just
    // sorted.
    m_headerClicked = false;
    sortRows(SaveListColumn::Name, true);
}

void SaveList::sortByColumnClick(SaveListColumn column)
{
    // Descending only on a second click on the same column after an ascending click sort; any
    // other click sorts ascending.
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
    // Indices are sorted instead of rows so the selected row's old index can be mapped to its new
    // one; stable sorting keeps rows that compare equal in their previous order, in either
    // direction.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compareRows(m_rows[a], m_rows[b], column);
        return ascending ? c < 0 : c > 0;
    });
    QList<SaveListRow> sorted;
    sorted.reserve(m_rows.size());
    int selected = -1;
    for (int i = 0; i < order.size(); ++i) {
        sorted << m_rows[order[i]];
        // A selection of -1 matches no index and stays -1.
        if (order[i] == m_selected)
            selected = i;
    }
    m_rows = std::move(sorted);
    m_selected = selected;
}

bool ReadDescriptorBytes(const QByteArray& nativePath, QByteArray* bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the checks then run on this
    // same descriptor.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a regular file of at most kMaxDescriptorSize bytes goes on to be read; stat on the open
    // descriptor follows a link to its file.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxDescriptorSize;
    if (ok) {
        // One byte more than the stated size: a read that fills the buffer shows the file grew,
        // e.g. size 100 gives a 101-byte buffer and reaching 101 bytes refuses it.
        bytes->resize(st.st_size + 1);
        qint64 got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // End of file means success; any other read error fails.
                ok = n == 0;
                break;
            }
            got += n;
            if (got == bytes->size()) {
                ok = false; // grew past what it said: no descriptor is written that way
                break;
            }
        }
        // Trims the buffer to what was read, so the extra byte never reaches the caller.
        bytes->resize(got);
    }
    ::close(fd);
    return ok;
}

namespace {

bool readDescriptor(const QByteArray& nativePath, const QString& shownName, SaveListRow* row)
{
    QByteArray bytes;
    if (!ReadDescriptorBytes(nativePath, &bytes))
        return false;
    IniFile ini;
    ini.parse(bytes);
    // Shown as text: bytes that are not UTF-8 (kept for the paths of the file) show as before, replaced.
    const QString name = NativeName::display(ini.readString(kSectionGeneral, kEntryName));
    const QString date = NativeName::display(ini.readString(kSectionGeneral, kEntryDate));
    // A descriptor without a name or a date is no save to list.
    if (name.isEmpty() || date.isEmpty())
        return false;
    if (row)
        *row = {name, date.left(10), date.mid(11), shownName, {}};
    return true;
}

} // namespace

bool ReadSaveDescriptor(const QString& path, SaveListRow* row)
{
    return readDescriptor(NativeName::toNative(path), QFileInfo(path).fileName(), row);
}

void LoadSaveList(SaveList& list, const QString& folderText, bool quiet)
{
    const QString folder = IncludeTrailingDelimiter(folderText);
    if (!NativeName::isDir(folder)) {
        if (!quiet)
            Utils::ShowErrorBox(MainMsg::Format(MainMsg::sFolderNotExists, {NativeName::display(folder)}));
        return;
    }

    // Names as the folder holds them: one that is not UTF-8 is still a save to list.
    QList<SaveListRow> found;
    const QByteArray native = NativeName::toNative(folder);
    if (DIR* dir = ::opendir(native.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // Lower-cased so ".INI" and ".Ini" are listed too.
            if (!name.toLower().endsWith(".ini"))
                continue;
            SaveListRow row;
            const QString shown = QFile::decodeName(name);
            if (!readDescriptor(native + name, shown, &row))
                continue;
            // When decoding and encoding again does not give back the same bytes, the raw name is
            // kept so the descriptor can still be opened.
            if (QFile::encodeName(shown) != name)
                row.fileName = name;
            found << row;
        }
        ::closedir(dir);
    }
    // Reached only for an existing folder; a folder that cannot be opened fills an empty list.
    list.fill(std::move(found));

    if (list.isEmpty() && !quiet)
        Utils::ShowInformationBox(MainMsg::sNoSaveInFolder.toString());
}

} // namespace MainFunctions
