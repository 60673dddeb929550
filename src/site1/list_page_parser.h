#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "site1/stop_check.h"

namespace orvel {

class Site1RecordWriter;

// True when `TrimText` of the line starts with the three-character marker ("<p ", "<di", ...).
bool LineBeginsWith(const QString& line, const QString& marker);

// A line that opens a result block of a list page.
bool IsResultBlockStart(const QString& line);

// The number of results the list page announces; 0 when there is none or the run stops.
int FindResultCount(const QStringList& lines, const StopCheck& stop);

// What a list page that arrived says about its results, for telling a true zero from a page
// that cannot be read.
struct ListPageCount {
    enum class Kind {
        Announced,           // a count line with a whole number above 0 that fits: `count`
        Zero,                // the count line says 0
        Unreadable,          // neither a count line nor a result block (a maintenance page)
        NotANumber,          // a count line whose value is not a whole number that fits
        BlocksWithoutCount,  // result blocks, but no count line to say how many
    };
    Kind kind = Kind::Unreadable;
    int count = 0;
    QString countText;  // the count line's value as it was read ("2,147,483,648件")

    bool Readable() const { return kind == Kind::Announced || kind == Kind::Zero; }
};

// Reads the first count line as FindResultCount does, and looks for a result block when there
// is none. After a stop the answer means nothing.
ListPageCount ReadListPageCount(const QStringList& lines, const StopCheck& stop);

// The agency code of the detail link of the block starting at `blockStart`; empty when the
// block has no usable link within its next 49 lines.
QString FindAgencyCode(const QStringList& lines, int blockStart, const StopCheck& stop);

// What the result block starting at `blockStart` shows, as a hash: its lines up to the next
// block or the page's footer, tags stripped and trimmed, empty ones left out. An agency whose
// block keeps its fingerprint shows the same entry on the list.
QByteArray BlockFingerprint(const QStringList& lines, int blockStart);

// What tells the first result block of a page apart, for noticing a site that sends the same
// page again: its agency code, or for a block without a detail link its text (an empty code
// alone would make every such page look the same). `found` is false when the page has no block.
QString FirstBlockKey(const QStringList& lines, const StopCheck& stop, bool* found);

// The record of a block without a detail link, taken from the list itself.
QStringList BuildListRecord(const QStringList& lines, int blockStart, const QString& pageUrl,
                            const StopCheck& stop);

// Builds the list record and writes it, also when the run stops while the block is read.
void ParseListRecord(const QStringList& lines, int blockStart, const QString& pageUrl,
                     Site1RecordWriter& out, const StopCheck& stop);

}  // namespace orvel
