#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The saves found in a folder, as the restore tab lists them: plain data that the window's list adapts.
namespace MainFunctions {

// One save: its name, the date and time it was made, and its descriptor's file name.
struct SaveListRow
{
    QString name;
    QString date;
    QString time;
    QString iniFile;     // as shown
    QByteArray fileName; // as the folder holds it, for names that are not UTF-8; empty: iniFile's bytes

    // The descriptor's file name as the folder holds it.
    QByteArray nativeFileName() const;

    bool operator==(const SaveListRow&) const = default;
};

enum class SaveListColumn
{
    Name,
    Date,
    Time,
    IniFile,
};

class SaveList
{
public:
    const QList<SaveListRow>& rows() const { return m_rows; }
    int count() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    // The selected row's index, or -1.
    int selected() const { return m_selected; }
    const SaveListRow* selectedRow() const;
    void select(int index);

    // Replaces the rows with the rows found, in the order found; the first becomes the selected row and
    // the rows are then sorted by name, the selection following its row.
    void fill(QList<SaveListRow> found);

    // A click on a column header: ascending, or descending when the same header was last sorted ascending.
    void sortByColumnClick(SaveListColumn column);
    SaveListColumn sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_ascending; }

private:
    void sortRows(SaveListColumn column, bool ascending);

    QList<SaveListRow> m_rows;
    int m_selected = -1;
    SaveListColumn m_sortColumn = SaveListColumn::Name;
    bool m_ascending = true;
    bool m_headerClicked = false;
};

// Lists the saves of a folder into list. Unless quiet, tells when the folder is missing (the list then
// keeps its rows) or holds no save.
void LoadSaveList(SaveList& list, const QString& folderText, bool quiet);

// A save list row for a descriptor file, or nothing when it is no save descriptor.
bool ReadSaveDescriptor(const QString& path, SaveListRow* row);

// The most a descriptor can weigh; a larger file is none.
inline constexpr qint64 kMaxDescriptorSize = 1 << 20;

// The bytes of a descriptor: only a regular file (a link to one included) of at most kMaxDescriptorSize
// bytes is read, so a pipe, a device or a huge file never holds the list up. False otherwise.
bool ReadDescriptorBytes(const QByteArray& nativePath, QByteArray* bytes);

} // namespace MainFunctions
