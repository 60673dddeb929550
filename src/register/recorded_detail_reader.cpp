/*
 * Answers lookups of recorded details from a register opened once; a failed open or query gives an
 * empty hash, the same as nothing recorded.
 */
#include "register/recorded_detail_reader.h"

namespace orvel {

RecordedDetailReader::RecordedDetailReader(const QString& registerPath) {
    reg_.OpenToRead(registerPath);
}

QHash<QString, RecordedDetail> RecordedDetailReader::Of(const QString& municipality) {
    if (!reg_.IsOpen()) return {};
    Result<QHash<QString, RecordedDetail>> found = reg_.RecordedDetailsOf(Site::One, municipality);
    return found ? *found : QHash<QString, RecordedDetail>();
}

}  // namespace orvel
