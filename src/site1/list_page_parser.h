#pragma once

#include <QString>
#include <QStringList>

#include "common/stop_check.h"

namespace orvel {

class Site1RecordWriter;

// True when `TrimText` of the line starts with the three-character marker ("<p ", "<di", ...).
bool LineBeginsWith(const QString& line, const QString& marker);

// A line that opens a result block of a list page.
bool IsResultBlockStart(const QString& line);

// The number of results the list page announces; 0 when there is none or the run stops.
int FindResultCount(const QStringList& lines, const StopCheck& stop);

// The agency code of the detail link of the block starting at `blockStart`; empty when the
// block has no usable link within its next 49 lines.
QString FindAgencyCode(const QStringList& lines, int blockStart, const StopCheck& stop);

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
