#pragma once

#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

// The questions the program asks its update service and how their answers are read.
namespace Update {

// An answer or a version text that cannot be read as the service's format says (a part that is no integer).
class UpdateFormatError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};

// Four version parts, major, minor, release, build, each held as a signed 16-bit value.
using VersionParts = std::array<qint16, 4>;

// Splits text into items at delimiter and at characters with codes 1 to 32; runs of those characters
// between items count once, a delimiter as the last character adds one empty item, two delimiters in a
// row give an empty item between them. Nothing is quoted.
QStringList SplitItems(QStringView text, QChar delimiter);

// One version part: a decimal integer of which only the low 16 bits are kept (70000 gives 4464, 40000 a
// negative number). Throws UpdateFormatError when the text is no integer.
qint16 ParseVersionPart(const QString& text);

// The first four "."-separated items of text as version parts; nothing when there are fewer than four.
// Throws UpdateFormatError when one of the four is no integer.
std::optional<VersionParts> ParseVersion(const QString& text);

// True when service is a later version than local, the parts compared in order as numbers.
bool IsNewer(const VersionParts& service, const VersionParts& local);

// The comment of an information answer: what follows the first "comment#", without the answer's last
// character (the line break that ends it).
QString CutComment(const QString& answer);

// What the information answer says about the newer version.
struct UpdateInfo
{
    QString NewVer;     // item 1
    QString FileToDown; // item 3
    QString FileSize;   // item 5, checked when the hand-off writes it
    QString FileMD5;    // item 7
    QString Author;     // item 9
    QString Mail;       // item 11
    QString WebPage;    // item 13
    QString Comment;    // cut from the raw answer
};

// Reads an information answer ("#"-separated, labels at the even positions); nothing when it holds
// fewer than 16 items.
std::optional<UpdateInfo> ParseUpdateInfo(const QString& answer);

// The update service's base address: KALPENOR_UPDATE_URL when set, else the address the build was
// configured with (none by default). Only https:// addresses, and http:// ones (local services), are used.
QUrl ServiceBaseUrl();
// Whether the build trusts a key that signs updates: without one no update can ever be installed.
bool HasUpdateKey();
// A usable service address and a key to check what it offers: otherwise the program asks nothing.
bool IsServiceConfigured();
// Whether the program may ask base at all: an https:// or http:// address with a host.
bool IsUsableServiceUrl(const QUrl& base);
// The two questions: base + "/update/getinfo.php?infosver=Kalpenor" and "...?infosupd=Kalpenor".
QUrl VersionQueryUrl(const QUrl& base);
QUrl InfoQueryUrl(const QUrl& base);
// A download address is accepted over HTTPS; over plain HTTP only when the service itself is plain HTTP.
bool IsAllowedDownload(const QString& fileToDown, const QUrl& base);

// The longest answer taken from the service; its answers are a few hundred bytes.
inline constexpr qint64 kMaxAnswerBytes = 16 * 1024;

// Fetches url with a GET, from the network only (no cache read or written, no cookies sent or kept),
// HTTPS certificates checked, and returns the body, also the body of an error page, read as UTF-8 when it
// is valid UTF-8, else as Windows-1252. Returns the empty text on any failure, for a body longer than
// kMaxAnswerBytes, and when deadline expires first. Blocks the calling thread; stopRequested, polled
// while waiting, abandons the request.
QString DownloadText(const QUrl& url, const std::function<bool()>& stopRequested = {},
                     QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

} // namespace Update
